// SPDX-License-Identifier: GPL-3.0-or-later
#include "recorder/figures.h"

#include <QStringList>
#include <algorithm>
#include <cmath>
#include <deque>
#include <span>
#include <string_view>

namespace dravosta {

namespace {

// One step of the 10-bit converter over 5 V: the resolution of every voltage a curve holds.
constexpr double kInputStepV = 5.0 / 1023.0;

// The current run plots U in V on x and I in mA on y: a slope of 1 V/mA is 1000 ohm.
constexpr double kOhmsPerVoltPerMilliamp = 1000.0;
constexpr double kDynamicAtMa = 1.0;
// The window around 1 mA for dU/dI. Near 1 mA a diode's U moves by under 1 mV per output step
// while the converter reads it in 4.9 mV steps, so U stays put for several steps and then jumps:
// neighbours give noise. From 0.6 to 1.4 mA a diode's U spans about eight converter steps, which
// brings the slope within a few per cent even with a count or two of noise; the curvature of
// ln(I) across the window raises it by about 3 %, and a wider one would raise it faster than it
// lowers the noise.
constexpr double kDynamicHalfWidthMa = 0.4;
// The slope is given only where the points fill most of the window on both sides of 1 mA;
// a one-sided window would give the slope somewhere else.
constexpr double kDynamicMinSpanMa = 0.6;
constexpr std::size_t kMinFitPoints = 5;
// A line through the origin needs some current: an open circuit's 0 mA plus noise fits any
// resistance. 0.1 mA is 20 steps of the converter.
constexpr double kResistanceMinMa = 0.1;
// A point lies on the line when it is within this many converter steps of it. A reading's error
// moves a point along the load line (U up, I down by as much), so a point's distance from the
// line in U grows with the resistance as (1 + R / 1 kOhm) steps; three steps leave room for the
// rounding and a couple of counts of noise, while a diode misses the line by hundreds.
constexpr double kOnLineSteps = 3.0;

constexpr double kThresholdFraction = 0.1;
// Input 2 must move by some converter steps before a tenth of its range is more than noise.
constexpr double kThresholdMinRangeV = 20 * kInputStepV;
// The gain is the slope over neighbouring points that span at least this much of input 1. The
// largest of many noisy slopes is biased up by their noise: over 40 converter steps (0.2 V,
// about ten output steps of a sweep) that stays near 1 % without noise and 6 % with two counts
// of it, while the window is still narrow beside a stage's linear range.
constexpr double kGainMinSpanV = 40 * kInputStepV;

// 1 - 1/e: a first-order step reaches this fraction of itself after one time constant.
constexpr double kTimeConstantFraction = 0.63212055882855767;
// A step smaller than this is noise, not a rise or a fall.
constexpr double kMinStepV = 10 * kInputStepV;
// The end level is the mean of the last few points: the curve has settled there, and one
// reading's noise would shift the 63 % level.
constexpr std::size_t kEndPoints = 5;
// A rise or fall from start to end stays between its start and end level, give or take this
// much: more means a pulse or a ringing, which has no single time constant.
constexpr double kOvershootFraction = 0.1;
constexpr double kOvershootSteps = 4.0;
// The step must have settled by the end, or its 63 % would come early: in a run still going,
// or with a time constant longer than about a fifth of the recording. It has when the curve at
// 80 % of the time since the step began is within 2 % of the step (and some noise) of the end
// level: a first-order step whose time constant is a fifth of that time is within 1.2 % there,
// and its 63 % comes 1 % early.
constexpr double kSettledAfter = 0.8;
constexpr double kSettledFraction = 0.02;
constexpr double kSettledSteps = 3.0;
// The step begins at the last point still within this of the start level before the curve goes
// on to 63 %, so a recording that waits before the output moves still gives the time constant.
constexpr double kStillAtStartV = 3 * kInputStepV;

struct XY {
    double x;
    double y;
};

std::vector<XY> RealPoints(const Curve& curve) {
    std::vector<XY> points;
    points.reserve(curve.points.size());
    for (const CurvePoint& point : curve.points) {
        if (point.x && point.y) {
            points.push_back({*point.x, *point.y});
        }
    }
    return points;
}

// Running sums for a least-squares line, centred on a reference point so that windows far from
// zero keep their precision.
struct Sums {
    double x0 = 0.0;
    double y0 = 0.0;
    double n = 0.0;
    double sx = 0.0;
    double sy = 0.0;
    double sxx = 0.0;
    double sxy = 0.0;
    double syy = 0.0;

    void Add(XY p, double sign = 1.0) {
        const double x = p.x - x0;
        const double y = p.y - y0;
        n += sign;
        sx += sign * x;
        sy += sign * y;
        sxx += sign * x * x;
        sxy += sign * x * y;
        syy += sign * y * y;
    }
    double Sxx() const { return sxx - sx * sx / n; }
    double Sxy() const { return sxy - sx * sy / n; }
    double Syy() const { return syy - sy * sy / n; }
};

Sums SumsOf(std::span<const XY> points) {
    Sums sums;
    if (!points.empty()) {
        sums.x0 = points.front().x;
        sums.y0 = points.front().y;
    }
    for (const XY& p : points) {
        sums.Add(p);
    }
    return sums;
}

struct Line {
    double slope;
    double offset;
    std::optional<double> rSquared;  // empty when y does not vary: nothing to explain
};

std::optional<Line> FitLine(std::span<const XY> points) {
    if (points.size() < 2) {
        return std::nullopt;
    }
    const Sums s = SumsOf(points);
    const double sxx = s.Sxx();
    if (!(sxx > 0.0)) {
        return std::nullopt;
    }
    const double slope = s.Sxy() / sxx;
    const double offset = s.y0 + s.sy / s.n - slope * (s.x0 + s.sx / s.n);
    const double syy = s.Syy();
    std::optional<double> rSquared;
    if (syy > 0.0) {
        rSquared = std::clamp(s.Sxy() * s.Sxy() / (sxx * syy), 0.0, 1.0);
    }
    return Line{slope, offset, rSquared};
}

// x where y first passes `level` going the way `rising` says, interpolated between the two
// points that bracket it; empty when it never does.
std::optional<double> FirstCrossing(std::span<const XY> points, double level, bool rising,
                                    std::size_t* index = nullptr) {
    for (std::size_t i = 1; i < points.size(); ++i) {
        const XY a = points[i - 1];
        const XY b = points[i];
        const bool crosses = rising ? (a.y < level && b.y >= level) : (a.y > level && b.y <= level);
        if (crosses) {
            if (index != nullptr) {
                *index = i;
            }
            return a.x + (level - a.y) * (b.x - a.x) / (b.y - a.y);
        }
    }
    return std::nullopt;
}

std::optional<double> DynamicResistance(std::span<const XY> points) {
    std::vector<XY> window;
    double low = kDynamicAtMa;
    double high = kDynamicAtMa;
    for (const XY& p : points) {
        if (std::abs(p.y - kDynamicAtMa) <= kDynamicHalfWidthMa) {
            // U on I: the current is the finer-grained of the two near 1 mA.
            window.push_back({p.y, p.x});
            low = std::min(low, p.y);
            high = std::max(high, p.y);
        }
    }
    if (window.size() < kMinFitPoints || high - low < kDynamicMinSpanMa || low >= kDynamicAtMa ||
        high <= kDynamicAtMa) {
        return std::nullopt;
    }
    const std::optional<Line> line = FitLine(window);
    if (!line) {
        return std::nullopt;
    }
    return line->slope * kOhmsPerVoltPerMilliamp;
}

std::optional<double> Resistance(std::span<const XY> points) {
    double ui = 0.0;
    double ii = 0.0;
    double highest = -1.0;
    for (const XY& p : points) {
        ui += p.x * p.y;
        ii += p.y * p.y;
        highest = std::max(highest, p.y);
    }
    if (points.size() < kMinFitPoints || highest < kResistanceMinMa || !(ii > 0.0)) {
        return std::nullopt;
    }
    // In V per mA, that is kOhm.
    const double kiloOhms = ui / ii;
    if (kiloOhms < 0.0) {
        return std::nullopt;
    }
    const double tolerance = kOnLineSteps * kInputStepV * (1.0 + kiloOhms);
    for (const XY& p : points) {
        if (std::abs(p.x - kiloOhms * p.y) > tolerance) {
            return std::nullopt;
        }
    }
    return kiloOhms * kOhmsPerVoltPerMilliamp;
}

// The steepest |dy/dx| over windows of consecutive points spanning at least kGainMinSpanV of x.
// Two pointers and running sums keep it linear in the points, also where x hardly moves.
std::optional<double> MaxGain(std::span<const XY> points) {
    if (points.size() < 2) {
        return std::nullopt;
    }
    Sums sums;
    sums.x0 = points.front().x;
    sums.y0 = points.front().y;
    std::deque<std::size_t> lows;   // indices of the window's x in rising order of x
    std::deque<std::size_t> highs;  // and in falling order
    std::optional<double> best;
    std::size_t end = 0;  // one past the window's last point
    for (std::size_t begin = 0; begin < points.size(); ++begin) {
        const auto span = [&] { return points[highs.front()].x - points[lows.front()].x; };
        while (end < points.size() && (lows.empty() || span() < kGainMinSpanV)) {
            const double x = points[end].x;
            while (!lows.empty() && points[lows.back()].x >= x) {
                lows.pop_back();
            }
            while (!highs.empty() && points[highs.back()].x <= x) {
                highs.pop_back();
            }
            lows.push_back(end);
            highs.push_back(end);
            sums.Add(points[end]);
            ++end;
        }
        if (span() < kGainMinSpanV) {
            break;
        }
        const double sxx = sums.Sxx();
        if (sxx > 0.0) {
            const double gain = std::abs(sums.Sxy() / sxx);
            best = std::max(best.value_or(gain), gain);
        }
        sums.Add(points[begin], -1.0);
        if (lows.front() == begin) {
            lows.pop_front();
        }
        if (highs.front() == begin) {
            highs.pop_front();
        }
    }
    return best;
}

std::optional<double> TimeConstant(std::span<const XY> points) {
    if (points.size() < 3) {
        return std::nullopt;
    }
    const double start = points.front().y;
    const std::size_t endCount = std::min(kEndPoints, points.size() - 1);
    double end = 0.0;
    for (std::size_t i = points.size() - endCount; i < points.size(); ++i) {
        end += points[i].y;
    }
    end /= static_cast<double>(endCount);
    const double step = end - start;
    if (std::abs(step) < kMinStepV) {
        return std::nullopt;
    }
    const auto [lowest, highest] = std::minmax_element(
        points.begin(), points.end(), [](const XY& a, const XY& b) { return a.y < b.y; });
    if (highest->y - lowest->y >
        std::abs(step) * (1.0 + kOvershootFraction) + kOvershootSteps * kInputStepV) {
        return std::nullopt;
    }
    std::size_t crossing = 0;
    const std::optional<double> reached =
        FirstCrossing(points, start + kTimeConstantFraction * step, step > 0.0, &crossing);
    if (!reached) {
        return std::nullopt;
    }
    std::size_t begins = 0;
    for (std::size_t i = 0; i < crossing; ++i) {
        if (std::abs(points[i].y - start) <= kStillAtStartV) {
            begins = i;
        }
    }
    const double settledFrom =
        points[begins].x + kSettledAfter * (points.back().x - points[begins].x);
    const auto late = std::find_if(points.begin(), points.end(),
                                   [settledFrom](const XY& p) { return p.x >= settledFrom; });
    if (std::abs(late->y - end) > kSettledFraction * std::abs(step) + kSettledSteps * kInputStepV) {
        return std::nullopt;
    }
    return *reached - points[begins].x;
}

std::vector<Figure> CurrentFigures(std::span<const XY> points) {
    return {
        {"voltage_at_0.1mA", QStringLiteral("U at 0.1 mA"), FirstCrossing(points, 0.1, true), "V"},
        {"voltage_at_1mA", QStringLiteral("U at 1 mA"), FirstCrossing(points, 1.0, true), "V"},
        {"voltage_at_2mA", QStringLiteral("U at 2 mA"), FirstCrossing(points, 2.0, true), "V"},
        {"dynamic_resistance_1mA", QStringLiteral("dU/dI at 1 mA"), DynamicResistance(points),
         "ohm"},
        {"resistance", QStringLiteral("R"), Resistance(points), "ohm"},
    };
}

std::vector<Figure> OutputSweepFigures(std::span<const XY> points) {
    const std::optional<Line> line = FitLine(points);
    return {
        {"slope", QStringLiteral("slope"), line ? std::optional<double>(line->slope) : std::nullopt,
         "V/V"},
        {"offset", QStringLiteral("offset"),
         line ? std::optional<double>(line->offset) : std::nullopt, "V"},
        {"r_squared", QStringLiteral("r²"), line ? line->rSquared : std::nullopt, ""},
    };
}

std::vector<Figure> TransferFigures(std::span<const XY> points) {
    std::optional<double> threshold;
    std::optional<double> lowLevel;
    if (!points.empty()) {
        const auto [lowest, highest] = std::minmax_element(
            points.begin(), points.end(), [](const XY& a, const XY& b) { return a.y < b.y; });
        lowLevel = lowest->y;
        const double range = highest->y - lowest->y;
        if (range >= kThresholdMinRangeV) {
            threshold = FirstCrossing(points, points.front().y - kThresholdFraction * range, false);
        }
    }
    return {
        {"threshold", QStringLiteral("threshold"), threshold, "V"},
        {"max_gain", QStringLiteral("max gain"), MaxGain(points), ""},
        {"low_level", QStringLiteral("low level"), lowLevel, "V"},
    };
}

std::vector<Figure> TimeFigures(std::span<const XY> points) {
    std::optional<double> minimum;
    std::optional<double> maximum;
    std::optional<double> mean;
    if (!points.empty()) {
        double sum = 0.0;
        minimum = maximum = points.front().y;
        for (const XY& p : points) {
            minimum = std::min(*minimum, p.y);
            maximum = std::max(*maximum, p.y);
            sum += p.y;
        }
        mean = sum / static_cast<double>(points.size());
    }
    return {
        {"minimum", QStringLiteral("min"), minimum, "V"},
        {"maximum", QStringLiteral("max"), maximum, "V"},
        {"mean", QStringLiteral("mean"), mean, "V"},
        {"time_constant", QStringLiteral("τ"), TimeConstant(points), "s"},
    };
}

const char* MainFigureName(RunKind kind) {
    switch (kind) {
        case RunKind::Current:
            return "voltage_at_1mA";
        case RunKind::Transfer:
            return "threshold";
        case RunKind::TimeRecord:
            return "mean";
        case RunKind::OutputSweep:
            break;
    }
    return "slope";
}

// Rounds to `decimals`, never giving "-0.000".
QString Fixed(double value, int decimals, const QLocale& numbers) {
    const double scale = std::pow(10.0, decimals);
    if (std::round(value * scale) == 0.0) {
        value = 0.0;
    }
    return numbers.toString(value, 'f', decimals);
}

}  // namespace

std::vector<Figure> CurveFigures(const Curve& curve) {
    const std::vector<XY> points = RealPoints(curve);
    switch (curve.kind) {
        case RunKind::Current:
            return CurrentFigures(points);
        case RunKind::Transfer:
            return TransferFigures(points);
        case RunKind::TimeRecord:
            return TimeFigures(points);
        case RunKind::OutputSweep:
            break;
    }
    return OutputSweepFigures(points);
}

Figure MainFigure(const Curve& curve) {
    const char* name = MainFigureName(curve.kind);
    for (Figure& figure : CurveFigures(curve)) {
        if (std::string_view(figure.name) == name) {
            return figure;
        }
    }
    return Figure{name, QString(), std::nullopt, ""};
}

QString FigureValueText(const Figure& figure, const QLocale& numbers) {
    if (!figure.value) {
        return QStringLiteral("—");
    }
    const double value = *figure.value;
    const std::string_view unit(figure.unit);
    const std::string_view name(figure.name);
    if (unit == "ohm") {
        // Three significant digits at most, as a slope of 4.9 mV steps supports. A value is
        // judged by what it rounds to, so that 9999.7 is "10.0 kΩ" and not "10000 Ω".
        const auto reaches = [](double size, int decimals, double bound) {
            const double scale = std::pow(10.0, decimals);
            return std::round(size * scale) / scale >= bound;
        };
        const double size = std::abs(value);
        if (reaches(size, 0, 10'000.0)) {
            return Fixed(value / 1000.0, reaches(size / 1000.0, 1, 100.0) ? 0 : 1, numbers) +
                   QStringLiteral(" kΩ");
        }
        return Fixed(value,
                     reaches(size, 1, 100.0)  ? 0
                     : reaches(size, 2, 10.0) ? 1
                                              : 2,
                     numbers) +
               QStringLiteral(" Ω");
    }
    if (unit == "V" || unit == "V/V") {
        return Fixed(value, 3, numbers) + QLatin1Char(' ') + QLatin1String(figure.unit);
    }
    if (unit == "s") {
        return Fixed(value, 2, numbers) + QStringLiteral(" s");
    }
    return Fixed(value, name == "r_squared" ? 4 : 2, numbers);
}

QString FigureValueForScripts(const Figure& figure) {
    if (!figure.value) {
        return QString();
    }
    const std::string_view unit(figure.unit);
    const int decimals = unit == "ohm" ? 1 : unit == "s" ? 3 : 4;
    return Fixed(*figure.value, decimals, QLocale::c());
}

QString FiguresCaption(const Curve& curve, const QLocale& numbers) {
    QStringList parts;
    for (const Figure& figure : CurveFigures(curve)) {
        parts.append(figure.label + QStringLiteral(": ") + FigureValueText(figure, numbers));
    }
    return parts.join(QStringLiteral(" · "));
}

}  // namespace dravosta
