// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/figures.h"

#include <QCoreApplication>
#include <QStringList>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <numeric>
#include <span>
#include <string>
#include <string_view>

namespace dravosta {

namespace {

constexpr double kCodes = 1024.0;
constexpr double kOutputTop = 255.0;
constexpr double kCoverage = 2.0;

// The current run's shunt: one volt across it is one milliampere.
constexpr double kOhmsPerVoltPerMilliamp = 1000.0;

// The voltage at a current: a quadratic over this many points either side of the crossing. A
// diode's curve bends too much for a wider one near 0.1 mA; at 2 mA its voltage moves by half a
// millivolt per output step, so the window averages the converter's steps as well as its noise.
constexpr std::ptrdiff_t kCrossingHalfWidth = 8;
constexpr std::size_t kMinFitPoints = 5;

constexpr double kDynamicAtMa = 1.0;
// The window around 1 mA for dU/dI: near 1 mA a diode's voltage spans about eight converter
// steps from 0.6 to 1.4 mA, enough for its slope under a few counts of noise; a quadratic takes up
// the curvature across it.
constexpr double kDynamicHalfWidthMa = 0.4;
// Given only where the points fill most of the window on both sides of 1 mA; a one-sided window
// would give the slope somewhere else.
constexpr double kDynamicMinSpanMa = 0.6;

// A line through the origin needs some current: an open circuit's 0 mA plus noise fits any
// resistance. 0.1 mA is about 20 steps of the converter.
constexpr double kResistanceMinMa = 0.1;
// The points lie on the line when their scatter about it is at most this many times the noise
// the curve shows from point to point; a diode misses the line by hundreds of times.
constexpr double kOnLineNoiseRatio = 1.5;

constexpr double kThresholdFraction = 0.1;
// Input 2 must move by some converter steps before a tenth of its range is more than noise.
constexpr double kThresholdMinRangeSteps = 20.5;
// The gain's window spans this fraction of input 2's range: it narrows with a steep transition
// and widens with a shallow one, where more points are needed against the noise.
constexpr double kGainWindowFraction = 0.2;
// Input 1's slope on the output, against which the gain is taken, over this many points either
// side: input 1 is smooth where input 2 switches.
constexpr std::ptrdiff_t kGainInputHalfWidth = 24;

// 1 - 1/e: a first-order step reaches this fraction of itself after one time constant.
constexpr double kTimeConstantFraction = 0.63212055882855767;
// A step smaller than this is noise, not a rise or a fall.
constexpr double kMinStepSteps = 10.5;
// A rise or fall stays between its start and end level, give or take this much and the curve's
// noise: more means a pulse or a ringing, which has no single time constant.
constexpr double kOvershootFraction = 0.1;
constexpr double kOvershootSteps = 4.5;
constexpr double kOvershootNoise = 4.0;
// The step has settled when its time constant is at most this fraction of the time since the
// step: a recording still rising at its end gives none yet.
constexpr double kSettledFraction = 0.25;
// Where the output never moves, the step begins at the first point this far from the start.
constexpr double kLeftStartSteps = 3.5;
constexpr double kLeftStartNoise = 4.0;

struct Sample {
    double t;    // s, to the millisecond as a file holds it
    double out;  // V
    double u1;   // V
    double u2;   // V
};

// One converter step and the standard uncertainty of a reading's rounding, in V.
struct Converter {
    double step;
    double rounding;
    double supply;
    double supplyU;  // relative standard uncertainty of the supply
    // The noise each input shows over the whole curve, never below the rounding: a fit over a
    // few points may by chance scatter less.
    double noise1 = 0.0;
    double noise2 = 0.0;
};

Converter ConverterOf(const FigureOptions& options, double noiseV, double noise2V) {
    const double step = options.supplyV / kCodes;
    double rounding = step / std::sqrt(12.0);
    // A mean of several readings with a count or more of noise is no longer on the steps.
    if (options.readingsPerPoint > 1 && std::max(noiseV, options.readingSdCounts * step) >= step) {
        rounding /= std::sqrt(static_cast<double>(options.readingsPerPoint));
    }
    return {step,
            rounding,
            options.supplyV,
            options.supplyV > 0.0 ? options.supplyUncertaintyV / options.supplyV : 0.0,
            std::max(noiseV, rounding),
            std::max(noise2V, rounding)};
}

std::vector<Sample> SamplesOf(const Curve& curve, const FigureOptions& options) {
    std::vector<Sample> samples;
    samples.reserve(curve.points.size());
    const double volts = options.supplyV / kCodes;
    for (const CurvePoint& point : curve.points) {
        if (!point.Real() || !point.raw1 || (curve.kind == RunKind::Transfer && !point.raw2)) {
            continue;
        }
        samples.push_back({std::round(point.timeS * 1000.0) / 1000.0,
                           point.output * options.supplyV / kOutputTop, *point.raw1 * volts,
                           point.raw2.value_or(0) * volts});
    }
    return samples;
}

double Square(double x) {
    return x * x;
}

// The noise of a curve from point to point: from its second differences, which a smooth curve
// keeps near zero, the largest tenth left out for the curve's bends (scaled for a normal
// distribution's trimmed variance).
double PointNoise(std::span<const double> y) {
    if (y.size() < 4) {
        return 0.0;
    }
    std::vector<double> squares;
    squares.reserve(y.size() - 2);
    for (std::size_t i = 1; i + 1 < y.size(); ++i) {
        squares.push_back(Square(y[i + 1] - 2.0 * y[i] + y[i - 1]));
    }
    const std::size_t kept = std::max<std::size_t>(1, squares.size() * 9 / 10);
    std::nth_element(squares.begin(), squares.begin() + (kept - 1), squares.end());
    const double mean =
        std::accumulate(squares.begin(), squares.begin() + kept, 0.0) / static_cast<double>(kept);
    constexpr double kTrimmedShare = 0.623;
    return std::sqrt(mean / kTrimmedShare / 6.0);
}

// A least-squares polynomial of y on x up to the third degree, about x0, with what it takes to
// give the uncertainty of its value and slope anywhere.
struct Poly {
    double x0 = 0.0;
    double scale = 1.0;
    int degree = 0;
    std::array<double, 4> c{};
    std::array<std::array<double, 4>, 4> inverse{};  // of X'X, in the scaled x
    double ssr = 0.0;
    std::size_t n = 0;

    double S(double x) const { return (x - x0) / scale; }
    double At(double x) const {
        const double s = S(x);
        double y = 0.0;
        for (int k = degree; k >= 0; --k) {
            y = y * s + c[static_cast<std::size_t>(k)];
        }
        return y;
    }
    double Slope(double x) const {
        const double s = S(x);
        double y = 0.0;
        for (int k = degree; k >= 1; --k) {
            y = y * s + k * c[static_cast<std::size_t>(k)];
        }
        return y / scale;
    }
    double Quadratic(const std::array<double, 4>& g) const {
        double sum = 0.0;
        for (int i = 0; i <= degree; ++i) {
            for (int j = 0; j <= degree; ++j) {
                sum += g[static_cast<std::size_t>(i)] *
                       inverse[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] *
                       g[static_cast<std::size_t>(j)];
            }
        }
        return sum;
    }
    // Variance of At(x) and of Slope(x) per unit variance of a point.
    double ValueVariance(double x) const {
        const double s = S(x);
        return Quadratic({1.0, s, s * s, s * s * s});
    }
    double SlopeVariance(double x) const {
        const double s = S(x);
        return Quadratic({0.0, 1.0, 2.0 * s, 3.0 * s * s}) / Square(scale);
    }
    // The scatter of a point about the fit, never below the converter's rounding.
    double Sigma(double floor) const {
        const double dof = static_cast<double>(n) - degree - 1.0;
        return std::sqrt(std::max(dof > 0.0 ? ssr / dof : 0.0, Square(floor)));
    }
};

std::optional<Poly> FitPoly(std::span<const double> x, std::span<const double> y, int degree,
                            double x0) {
    const std::size_t terms = static_cast<std::size_t>(degree) + 1;
    if (x.size() < terms + 1) {
        return std::nullopt;
    }
    Poly poly;
    poly.x0 = x0;
    poly.degree = degree;
    poly.n = x.size();
    double reach = 0.0;
    for (const double v : x) {
        reach = std::max(reach, std::abs(v - x0));
    }
    if (!(reach > 0.0)) {
        return std::nullopt;
    }
    poly.scale = reach;
    std::array<std::array<double, 8>, 4> m{};  // X'X beside the identity
    std::array<double, 4> xy{};
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double s = poly.S(x[i]);
        std::array<double, 4> p{1.0, s, s * s, s * s * s};
        for (std::size_t a = 0; a < terms; ++a) {
            xy[a] += p[a] * y[i];
            for (std::size_t b = 0; b < terms; ++b) {
                m[a][b] += p[a] * p[b];
            }
        }
    }
    for (std::size_t a = 0; a < terms; ++a) {
        m[a][terms + a] = 1.0;
    }
    for (std::size_t col = 0; col < terms; ++col) {
        std::size_t pivot = col;
        for (std::size_t r = col + 1; r < terms; ++r) {
            if (std::abs(m[r][col]) > std::abs(m[pivot][col])) {
                pivot = r;
            }
        }
        if (!(std::abs(m[pivot][col]) > 1e-12 * static_cast<double>(x.size()))) {
            return std::nullopt;
        }
        std::swap(m[col], m[pivot]);
        const double d = m[col][col];
        for (double& v : m[col]) {
            v /= d;
        }
        for (std::size_t r = 0; r < terms; ++r) {
            if (r != col) {
                const double f = m[r][col];
                for (std::size_t k = 0; k < 2 * terms; ++k) {
                    m[r][k] -= f * m[col][k];
                }
            }
        }
    }
    for (std::size_t a = 0; a < terms; ++a) {
        for (std::size_t b = 0; b < terms; ++b) {
            poly.inverse[a][b] = m[a][terms + b];
            poly.c[a] += poly.inverse[a][b] * xy[b];
        }
    }
    for (std::size_t i = 0; i < x.size(); ++i) {
        poly.ssr += Square(y[i] - poly.At(x[i]));
    }
    return poly;
}

// The columns of samples [begin, end) as separate lists, for the fits.
struct Columns {
    std::vector<double> out, u1, u2, t;
};
Columns ColumnsOf(std::span<const Sample> s) {
    Columns c;
    for (const Sample& p : s) {
        c.out.push_back(p.out);
        c.u1.push_back(p.u1);
        c.u2.push_back(p.u2);
        c.t.push_back(p.t);
    }
    return c;
}

// The index of the first sample where `value` (smoothed over three points, so that one noisy
// point does not decide) passes `level` the way `rising` says; empty when it never does.
template <typename Value>
std::optional<std::size_t> FirstPassing(std::span<const Sample> s, double level, bool rising,
                                        Value value) {
    const auto smooth = [&](std::size_t i) {
        const std::size_t a = i == 0 ? 0 : i - 1;
        const std::size_t b = std::min(i + 1, s.size() - 1);
        double sum = 0.0;
        for (std::size_t k = a; k <= b; ++k) {
            sum += value(s[k]);
        }
        return sum / static_cast<double>(b - a + 1);
    };
    for (std::size_t i = 1; i < s.size(); ++i) {
        const double a = smooth(i - 1);
        const double b = smooth(i);
        if (rising ? (a < level && b >= level) : (a > level && b <= level)) {
            return i;
        }
    }
    return std::nullopt;
}

std::span<const Sample> Around(std::span<const Sample> s, std::size_t at, std::ptrdiff_t half) {
    const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(s.size());
    const std::ptrdiff_t a = std::max<std::ptrdiff_t>(0, static_cast<std::ptrdiff_t>(at) - half);
    const std::ptrdiff_t b = std::min(n, static_cast<std::ptrdiff_t>(at) + half + 1);
    return s.subspan(static_cast<std::size_t>(a), static_cast<std::size_t>(b - a));
}

// The output where `f(out)` = 0 within [low, high], f rising or falling through it: bisection,
// so that a fit's bend cannot send it outside its points.
template <typename F>
std::optional<double> Root(F f, double low, double high) {
    double fl = f(low);
    const double fh = f(high);
    if (fl == 0.0) {
        return low;
    }
    if ((fl > 0.0) == (fh > 0.0)) {
        return std::nullopt;
    }
    for (int i = 0; i < 60; ++i) {
        const double mid = 0.5 * (low + high);
        const double fm = f(mid);
        if ((fm > 0.0) == (fl > 0.0)) {
            low = mid;
            fl = fm;
        } else {
            high = mid;
        }
    }
    return 0.5 * (low + high);
}

struct Estimate {
    std::optional<double> value;
    std::optional<double> uncertainty;
};
Estimate Given(double value, double standard) {
    return {value, kCoverage * standard};
}

// The voltage at a current, from the quadratic of U on the output about the crossing.
struct CrossingFit {
    Poly u;
    double out;
    std::span<const Sample> window;
};

std::optional<CrossingFit> CurrentCrossing(std::span<const Sample> s, double milliamps,
                                           std::ptrdiff_t half, int degree) {
    const auto current = [](const Sample& p) { return p.out - p.u1; };
    std::optional<std::size_t> at = FirstPassing(s, milliamps, true, current);
    if (!at) {
        return std::nullopt;
    }
    for (int pass = 0; pass < 3; ++pass) {
        const std::span<const Sample> window = Around(s, *at, half);
        if (window.size() < kMinFitPoints) {
            return std::nullopt;
        }
        const Columns c = ColumnsOf(window);
        const std::optional<Poly> u = FitPoly(c.out, c.u1, degree, s[*at].out);
        if (!u) {
            return std::nullopt;
        }
        const std::optional<double> out =
            Root([&](double o) { return o - u->At(o) - milliamps; }, c.out.front(), c.out.back());
        if (!out) {
            return std::nullopt;
        }
        // Centred again on the point nearest the crossing, until it stays.
        std::size_t nearest = *at;
        for (std::size_t i = 0; i < s.size(); ++i) {
            if (std::abs(s[i].out - *out) < std::abs(s[nearest].out - *out)) {
                nearest = i;
            }
        }
        if (nearest == *at || pass == 2) {
            return CrossingFit{*u, *out, window};
        }
        at = nearest;
    }
    return std::nullopt;
}

Estimate VoltageAt(std::span<const Sample> s, double milliamps, const Converter& adc) {
    // Where the current moves little per output step (a large resistance) the noise can put
    // the crossing beyond the window's points: a wider window then.
    std::optional<CrossingFit> fit;
    for (std::ptrdiff_t half = kCrossingHalfWidth; !fit && half <= 8 * kCrossingHalfWidth;
         half *= 2) {
        fit = CurrentCrossing(s, milliamps, half, 2);
    }
    if (!fit) {
        return {};
    }
    const double value = fit->u.At(fit->out);
    const double slope = fit->u.Slope(fit->out);
    if (!(slope < 1.0)) {
        return {};
    }
    // An error of the fitted voltage moves the crossing too: the current falls as much as the
    // voltage rises.
    const double sigma = fit->u.Sigma(adc.noise1);
    const double local =
        std::sqrt(Square(sigma) * fit->u.ValueVariance(fit->out) + Square(adc.rounding)) /
        (1.0 - slope);
    return Given(value, std::hypot(local, value * adc.supplyU));
}

Estimate DynamicResistance(std::span<const Sample> s, const Converter& adc) {
    // The window by where the curve passes its ends, not by each point's current: a reading's
    // error moves its current too, and picking points by it would tilt the slope.
    const auto current = [](const Sample& p) { return p.out - p.u1; };
    const std::optional<std::size_t> from =
        FirstPassing(s, kDynamicAtMa - kDynamicHalfWidthMa, true, current);
    if (!from) {
        return {};
    }
    const std::size_t to =
        FirstPassing(s, kDynamicAtMa + kDynamicHalfWidthMa, true, current).value_or(s.size());
    if (to <= *from + kMinFitPoints) {
        return {};
    }
    const std::span<const Sample> window = s.subspan(*from, to - *from);
    double reached = 0.0;
    const std::size_t last = std::min<std::size_t>(3, window.size());
    for (std::size_t i = window.size() - last; i < window.size(); ++i) {
        reached += current(window[i]) / static_cast<double>(last);
    }
    if (reached < kDynamicAtMa - kDynamicHalfWidthMa + kDynamicMinSpanMa) {
        return {};
    }
    const Columns c = ColumnsOf(window);
    const std::optional<Poly> u = FitPoly(c.out, c.u1, 2, 0.5 * (c.out.front() + c.out.back()));
    if (!u) {
        return {};
    }
    const std::optional<double> out =
        Root([&](double o) { return o - u->At(o) - kDynamicAtMa; }, c.out.front(), c.out.back());
    if (!out) {
        return {};
    }
    const double slope = u->Slope(*out);
    if (!(slope < 1.0)) {
        return {};
    }
    const double sigma = u->Sigma(adc.noise1);
    const double ohms = slope / (1.0 - slope) * kOhmsPerVoltPerMilliamp;
    const double slopeU = sigma * std::sqrt(u->SlopeVariance(*out));
    return Given(ohms, slopeU / Square(1.0 - slope) * kOhmsPerVoltPerMilliamp);
}

Estimate Resistance(std::span<const Sample> s, const Converter& adc) {
    if (s.size() < kMinFitPoints) {
        return {};
    }
    double uo = 0.0;
    double oo = 0.0;
    double highest = -1.0;
    for (const Sample& p : s) {
        uo += p.u1 * p.out;
        oo += p.out * p.out;
        highest = std::max(highest, p.out - p.u1);
    }
    if (highest < kResistanceMinMa || !(oo > 0.0)) {
        return {};
    }
    // The share of the output across the part, as a divider with the shunt.
    const double share = uo / oo;
    if (!(share > 0.0 && share < 1.0)) {
        return {};
    }
    double ssr = 0.0;
    std::vector<double> u;
    u.reserve(s.size());
    for (const Sample& p : s) {
        ssr += Square(p.u1 - share * p.out);
        u.push_back(p.u1);
    }
    const double scatter = ssr / static_cast<double>(s.size() - 1);
    const double noise = std::hypot(PointNoise(u), adc.rounding);
    if (scatter > Square(kOnLineNoiseRatio * noise)) {
        return {};
    }
    const double shareU = std::sqrt(std::max(scatter, Square(adc.rounding)) / oo);
    return Given(share / (1.0 - share) * kOhmsPerVoltPerMilliamp,
                 shareU / Square(1.0 - share) * kOhmsPerVoltPerMilliamp);
}

std::vector<Figure> CurrentFigures(std::span<const Sample> s, const Converter& adc) {
    const Estimate at01 = VoltageAt(s, 0.1, adc);
    const Estimate at1 = VoltageAt(s, 1.0, adc);
    const Estimate at2 = VoltageAt(s, 2.0, adc);
    const Estimate dynamic = DynamicResistance(s, adc);
    const Estimate resistance = Resistance(s, adc);
    return {
        {"voltage_at_0.1mA", {}, at01.value, "V", at01.uncertainty},
        {"voltage_at_1mA", {}, at1.value, "V", at1.uncertainty},
        {"voltage_at_2mA", {}, at2.value, "V", at2.uncertainty},
        {"dynamic_resistance_1mA", {}, dynamic.value, "ohm", dynamic.uncertainty},
        {"resistance", {}, resistance.value, "ohm", resistance.uncertainty},
    };
}

std::vector<Figure> OutputSweepFigures(std::span<const Sample> s, const Converter& adc) {
    std::vector<Figure> figures = {
        {"slope", {}, std::nullopt, "V/V"},
        {"offset", {}, std::nullopt, "V"},
        {"r_squared", {}, std::nullopt, ""},
    };
    if (s.size() < 3) {
        return figures;
    }
    const Columns c = ColumnsOf(s);
    const std::optional<Poly> line = FitPoly(c.out, c.u1, 1, c.out.front());
    if (!line) {
        return figures;
    }
    const double sigma = line->Sigma(adc.rounding);
    const double offset = line->At(0.0);
    const double mean = std::accumulate(c.u1.begin(), c.u1.end(), 0.0) / c.u1.size();
    double syy = 0.0;
    for (const double u : c.u1) {
        syy += Square(u - mean);
    }
    figures[0].value = line->Slope(0.0);
    // The rounding is no noise on a curve without any: its pattern can tilt the line by up to
    // a step over the sweep.
    const double tilt = adc.step / (c.out.back() - c.out.front()) / std::sqrt(3.0);
    figures[0].uncertainty =
        kCoverage * std::hypot(sigma * std::sqrt(line->SlopeVariance(0.0)), tilt);
    figures[1].value = offset;
    figures[1].uncertainty =
        kCoverage * std::sqrt(Square(sigma) * line->ValueVariance(0.0) + Square(adc.rounding) +
                              Square(offset * adc.supplyU));
    if (syy > 0.0) {
        figures[2].value = std::clamp(1.0 - line->ssr / syy, 0.0, 1.0);
        // The noise lowers r² below that of the curve behind it by about its share of the
        // scatter.
        const double noise = std::hypot(PointNoise(c.u1), adc.rounding);
        figures[2].uncertainty = kCoverage * Square(noise) * static_cast<double>(s.size()) / syy;
    }
    return figures;
}

// Input 1 where `g(out)` = 0, g from the quadratics of both inputs about the first crossing.
struct TransferCrossing {
    Poly u1;
    Poly u2;
    double out;
};
template <typename Level>
std::optional<TransferCrossing> TransferAt(std::span<const Sample> s, std::size_t at, Level level) {
    const std::span<const Sample> window = Around(s, at, kCrossingHalfWidth / 2);
    const Columns c = ColumnsOf(window);
    const std::optional<Poly> u1 = FitPoly(c.out, c.u1, 2, s[at].out);
    const std::optional<Poly> u2 = FitPoly(c.out, c.u2, 2, s[at].out);
    if (!u1 || !u2) {
        return std::nullopt;
    }
    const std::optional<double> out =
        Root([&](double o) { return level(u1->At(o), u2->At(o)); }, c.out.front(), c.out.back());
    if (!out) {
        return std::nullopt;
    }
    return TransferCrossing{*u1, *u2, *out};
}

// The standard uncertainty of input 1 at a crossing of g(u1, u2) = 0, with dg/du1 = a and
// dg/du2 = b, from both fits.
double CrossingU(const TransferCrossing& x, double a, double b, const Converter& adc) {
    const double s1 = x.u1.Slope(x.out);
    const double s2 = x.u2.Slope(x.out);
    const double dg = a * s1 + b * s2;  // dg/dout
    if (!(std::abs(dg) > 0.0)) {
        return 0.0;
    }
    const double v1 = Square(x.u1.Sigma(adc.noise1)) * x.u1.ValueVariance(x.out);
    const double v2 = Square(x.u2.Sigma(adc.noise2)) * x.u2.ValueVariance(x.out);
    // u1(out*) moves with its own error and with the crossing's: dout* = -(a e1 + b e2) / dg.
    const double k1 = 1.0 - s1 * a / dg;
    const double k2 = -s1 * b / dg;
    return std::sqrt(Square(k1) * (v1 + Square(adc.rounding)) +
                     Square(k2) * (v2 + Square(adc.rounding)));
}

Estimate MaxGain(std::span<const Sample> s, double range, const Converter& adc) {
    const std::size_t n = s.size();
    if (n < kMinFitPoints || !(range > 0.0)) {
        return {};
    }
    const Columns c = ColumnsOf(s);
    const double span = std::max(kGainWindowFraction * range, 3.0 * adc.step);
    // Running sums of input 2 on the output over the window, about its first point, and its
    // lowest and highest input 2 kept in order: linear in the points, also where input 2 is
    // flat and the windows grow long.
    double x0 = c.out.front();
    double y0 = c.u2.front();
    double sn = 0.0, sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0, syy = 0.0;
    const auto add = [&](std::size_t i, double sign) {
        const double x = c.out[i] - x0;
        const double y = c.u2[i] - y0;
        sn += sign;
        sx += sign * x;
        sy += sign * y;
        sxx += sign * x * x;
        sxy += sign * x * y;
        syy += sign * y * y;
    };
    std::deque<std::size_t> lows;
    std::deque<std::size_t> highs;
    std::optional<double> best;
    double bestU = 0.0;
    std::size_t end = 0;  // one past the window's last point
    for (std::size_t begin = 0; begin < n; ++begin) {
        const auto spread = [&] { return c.u2[highs.front()] - c.u2[lows.front()]; };
        while (end < n && (end < begin + 2 || spread() < span)) {
            while (!lows.empty() && c.u2[lows.back()] >= c.u2[end]) {
                lows.pop_back();
            }
            while (!highs.empty() && c.u2[highs.back()] <= c.u2[end]) {
                highs.pop_back();
            }
            lows.push_back(end);
            highs.push_back(end);
            add(end, 1.0);
            ++end;
        }
        if (spread() < span) {
            break;
        }
        const double vxx = sxx - sx * sx / sn;
        const double vxy = sxy - sx * sy / sn;
        const double vyy = syy - sy * sy / sn;
        if (vxx > 0.0 && sn > 2.0) {
            const double slope2 = vxy / vxx;
            const std::size_t middle = begin + (end - begin) / 2;
            const std::size_t a = middle > static_cast<std::size_t>(kGainInputHalfWidth)
                                      ? middle - static_cast<std::size_t>(kGainInputHalfWidth)
                                      : 0;
            const std::size_t b =
                std::min(n, middle + static_cast<std::size_t>(kGainInputHalfWidth) + 1);
            const double at = 0.5 * (c.out[begin] + c.out[end - 1]);
            const std::optional<Poly> u1 =
                FitPoly(std::span<const double>(c.out).subspan(a, b - a),
                        std::span<const double>(c.u1).subspan(a, b - a), 2, at);
            const double s1 = u1 ? u1->Slope(at) : 0.0;
            if (s1 > adc.step / (c.out.back() - c.out.front() + 1.0)) {
                const double gain = std::abs(slope2) / s1;
                if (!best || gain > *best) {
                    best = gain;
                    // The window's points scatter by the noise, or at least the rounding.
                    const double ssr = std::max(vyy - slope2 * vxy, 0.0);
                    const double sigma2 =
                        std::max(std::sqrt(ssr / std::max(sn - 2.0, 1.0)), adc.noise2);
                    const double rel2 = sigma2 / std::sqrt(vxx) / std::abs(slope2);
                    const double rel1 =
                        u1->Sigma(adc.noise1) * std::sqrt(u1->SlopeVariance(at)) / s1;
                    // A window's mean slope falls short of the steepest by up to a few per cent.
                    constexpr double kWindowShare = 0.03;
                    bestU = gain * std::sqrt(Square(rel2) + Square(rel1) + Square(kWindowShare));
                }
            }
        }
        add(begin, -1.0);
        if (lows.front() == begin) {
            lows.pop_front();
        }
        if (highs.front() == begin) {
            highs.pop_front();
        }
    }
    if (!best) {
        return {};
    }
    return Given(*best, bestU);
}

// The extreme reading of a curve: a single reading, so its uncertainty allows for the largest
// of the noise's excursions over the curve as well as the rounding.
double ExtremeU(double noise, std::size_t n, const Converter& adc, double value) {
    const double excursion = noise * std::sqrt(2.0 * std::log(std::max<double>(2.0, n)));
    return kCoverage * std::hypot(std::hypot(noise, adc.rounding), value * adc.supplyU) + excursion;
}

std::vector<Figure> TransferFigures(std::span<const Sample> s, const Converter& adc) {
    std::vector<Figure> figures = {
        {"threshold", {}, std::nullopt, "V"},
        {"max_gain", {}, std::nullopt, ""},
        {"low_level", {}, std::nullopt, "V"},
        {"switching_voltage", {}, std::nullopt, "V"},
    };
    if (s.empty()) {
        return figures;
    }
    std::vector<double> u2;
    for (const Sample& p : s) {
        u2.push_back(p.u2);
    }
    const auto [lowest, highest] = std::minmax_element(u2.begin(), u2.end());
    const double range = *highest - *lowest;
    const double noise = std::hypot(PointNoise(u2), adc.rounding);
    figures[2].value = *lowest;
    figures[2].uncertainty = ExtremeU(noise, s.size(), adc, *lowest);

    // The start level from the first few points, not one noisy reading.
    const std::size_t first = std::min<std::size_t>(3, s.size());
    const double start =
        std::accumulate(u2.begin(), u2.begin() + static_cast<std::ptrdiff_t>(first), 0.0) /
        static_cast<double>(first);
    if (range >= kThresholdMinRangeSteps * adc.step) {
        const double level = start - kThresholdFraction * range;
        const auto at = FirstPassing(s, level, false, [](const Sample& p) { return p.u2; });
        if (at) {
            if (const auto x =
                    TransferAt(s, *at, [level](double, double v2) { return v2 - level; })) {
                const double value = x->u1.At(x->out);
                // The level moves with the start's noise.
                const double levelU = noise / std::sqrt(static_cast<double>(first));
                const double s2 = x->u2.Slope(x->out);
                const double s1 = x->u1.Slope(x->out);
                const double fromLevel = std::abs(s2) > 0.0 ? levelU * s1 / std::abs(s2) : 0.0;
                figures[0].value = value;
                figures[0].uncertainty =
                    kCoverage * std::sqrt(Square(CrossingU(*x, 0.0, 1.0, adc)) + Square(fromLevel) +
                                          Square(value * adc.supplyU));
            }
        }
        const Estimate gain = MaxGain(s, range, adc);
        figures[1].value = gain.value;
        figures[1].uncertainty = gain.uncertainty;
    } else {
        const Estimate gain = MaxGain(s, std::max(range, 2.0 * adc.step), adc);
        figures[1].value = gain.value;
        figures[1].uncertainty = gain.uncertainty;
    }
    const auto equal = FirstPassing(s, 0.0, false, [](const Sample& p) { return p.u2 - p.u1; });
    if (equal) {
        if (const auto x = TransferAt(s, *equal, [](double v1, double v2) { return v2 - v1; })) {
            const double value = x->u1.At(x->out);
            figures[3].value = value;
            figures[3].uncertainty =
                kCoverage * std::hypot(CrossingU(*x, -1.0, 1.0, adc), value * adc.supplyU);
        }
    }
    return figures;
}

// A first-order step fitted to the points: y = end + amount · exp(-(t - t0) / tau). For a given
// tau the rest is a straight line in exp(-(t - t0) / tau), so only tau is searched.
struct StepFit {
    double tau = 0.0;
    double end = 0.0;
    double amount = 0.0;
    double ssr = 0.0;
};

StepFit FitStepFor(std::span<const Sample> s, double tau) {
    double n = 0.0, se = 0.0, see = 0.0, sy = 0.0, sey = 0.0, syy = 0.0;
    // exp(-(t - t0) / tau) point by point, one exp per new spacing of the points: the ticks
    // mostly keep theirs.
    double e = 1.0;
    double spacing = NAN;
    double factor = 1.0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (i > 0) {
            const double dt = s[i].t - s[i - 1].t;
            if (dt != spacing) {
                spacing = dt;
                factor = std::exp(-dt / tau);
            }
            e *= factor;
        }
        const double y = s[i].u1;
        n += 1.0;
        se += e;
        see += e * e;
        sy += y;
        sey += e * y;
        syy += y * y;
    }
    StepFit fit;
    fit.tau = tau;
    const double det = n * see - se * se;
    if (!(det > 0.0)) {
        fit.ssr = INFINITY;
        return fit;
    }
    fit.amount = (n * sey - se * sy) / det;
    fit.end = (sy - fit.amount * se) / n;
    fit.ssr = std::max(syy - fit.end * sy - fit.amount * sey, 0.0);
    return fit;
}

Estimate TimeConstant(std::span<const Sample> all, double noise, const Converter& adc) {
    if (all.size() < kMinFitPoints) {
        return {};
    }
    // From the first point after the output last moved; where it never did, from the first
    // point that has left the start level, which is after the step began whenever that was.
    std::size_t begin = 0;
    for (std::size_t i = 1; i < all.size(); ++i) {
        if (all[i].out != all[i - 1].out) {
            begin = i;
        }
    }
    const double start = all[begin == 0 ? 0 : begin - 1].u1;
    if (begin == 0) {
        const double away = kLeftStartSteps * adc.step + kLeftStartNoise * noise;
        while (begin + 1 < all.size() && std::abs(all[begin].u1 - all.front().u1) <= away) {
            ++begin;
        }
    }
    const std::span<const Sample> s = all.subspan(begin);
    if (s.size() < kMinFitPoints) {
        return {};
    }
    const double duration = s.back().t - s.front().t;
    if (!(duration > 0.0)) {
        return {};
    }
    // A first guess from the 63 % crossing, then the fit's minimum, searched in log tau.
    const std::size_t endCount = std::min<std::size_t>(5, s.size());
    double end = 0.0;
    for (std::size_t i = s.size() - endCount; i < s.size(); ++i) {
        end += s[i].u1;
    }
    end /= static_cast<double>(endCount);
    const double step = end - start;
    if (std::abs(step) < kMinStepSteps * adc.step) {
        return {};
    }
    const auto [lowest, highest] = std::minmax_element(
        all.begin(), all.end(), [](const Sample& a, const Sample& b) { return a.u1 < b.u1; });
    if (highest->u1 - lowest->u1 > std::abs(step) * (1.0 + kOvershootFraction) +
                                       kOvershootSteps * adc.step + kOvershootNoise * noise) {
        return {};
    }
    double lo = std::log(0.01);
    double hi = std::log(10.0 * duration);
    double best = lo;
    double bestSsr = INFINITY;
    constexpr int kGrid = 24;
    for (int i = 0; i <= kGrid; ++i) {
        const double x = lo + (hi - lo) * i / kGrid;
        const double ssr = FitStepFor(s, std::exp(x)).ssr;
        if (ssr < bestSsr) {
            bestSsr = ssr;
            best = x;
        }
    }
    const double cell = (hi - lo) / kGrid;
    double a = best - cell;
    double b = best + cell;
    constexpr double kGolden = 0.6180339887498949;
    double x1 = b - kGolden * (b - a);
    double x2 = a + kGolden * (b - a);
    double f1 = FitStepFor(s, std::exp(x1)).ssr;
    double f2 = FitStepFor(s, std::exp(x2)).ssr;
    for (int i = 0; i < 40; ++i) {
        if (f1 < f2) {
            b = x2;
            x2 = x1;
            f2 = f1;
            x1 = b - kGolden * (b - a);
            f1 = FitStepFor(s, std::exp(x1)).ssr;
        } else {
            a = x1;
            x1 = x2;
            f1 = f2;
            x2 = a + kGolden * (b - a);
            f2 = FitStepFor(s, std::exp(x2)).ssr;
        }
    }
    const StepFit fit = FitStepFor(s, std::exp(0.5 * (a + b)));
    if (!std::isfinite(fit.ssr) || fit.tau > kSettledFraction * duration ||
        std::abs(fit.amount) < kMinStepSteps * adc.step * (1.0 - kTimeConstantFraction)) {
        return {};
    }
    // The fit's covariance: the Jacobian in (end, amount, tau).
    const double t0 = s.front().t;
    std::array<std::array<double, 3>, 3> m{};
    for (const Sample& p : s) {
        const double e = std::exp(-(p.t - t0) / fit.tau);
        const std::array<double, 3> j{1.0, e, fit.amount * e * (p.t - t0) / Square(fit.tau)};
        for (std::size_t r = 0; r < 3; ++r) {
            for (std::size_t k = 0; k < 3; ++k) {
                m[r][k] += j[r] * j[k];
            }
        }
    }
    // (J'J)^-1 [2][2] by cofactors.
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    if (!(det > 0.0)) {
        return {};
    }
    const double tauVariance = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
    const double dof = static_cast<double>(s.size()) - 3.0;
    const double sigma = std::sqrt(std::max(fit.ssr / dof, Square(adc.rounding)));
    return Given(fit.tau, sigma * std::sqrt(tauVariance));
}

std::vector<Figure> TimeFigures(std::span<const Sample> s, const Converter& adc) {
    std::vector<Figure> figures = {
        {"minimum", {}, std::nullopt, "V"},
        {"maximum", {}, std::nullopt, "V"},
        {"mean", {}, std::nullopt, "V"},
        {"time_constant", {}, std::nullopt, "s"},
    };
    if (s.empty()) {
        return figures;
    }
    std::vector<double> u;
    for (const Sample& p : s) {
        u.push_back(p.u1);
    }
    const double noise = PointNoise(u);
    const auto [lowest, highest] = std::minmax_element(u.begin(), u.end());
    const double mean = std::accumulate(u.begin(), u.end(), 0.0) / static_cast<double>(u.size());
    figures[0].value = *lowest;
    figures[0].uncertainty = ExtremeU(noise, u.size(), adc, *lowest);
    figures[1].value = *highest;
    figures[1].uncertainty = ExtremeU(noise, u.size(), adc, *highest);
    figures[2].value = mean;
    figures[2].uncertainty =
        kCoverage * std::sqrt(Square(noise) / static_cast<double>(u.size()) + Square(adc.rounding) +
                              Square(mean * adc.supplyU));
    const Estimate tau = TimeConstant(s, noise, adc);
    figures[3].value = tau.value;
    figures[3].uncertainty = tau.uncertainty;
    return figures;
}

// The family's active region, where I_C / I_B is read: from 0.5 V of U_CE up. Saturation ends
// below some 0.3 V at these currents, and 0.5 V still leaves the upper curves a few points
// before output 1 runs out at 5 V through 1 kOhm.
constexpr double kActiveFromV = 0.5;
constexpr std::size_t kMinGainPoints = 3;
// The Early voltage needs a line over at least a volt of the active region and a slope that
// stands out of its own uncertainty; a flatter or shorter one gives none.
constexpr double kEarlyMinSpanV = 1.0;
constexpr std::size_t kMinEarlyPoints = 8;
constexpr double kEarlyMinSlopeSigmas = 3.0;
constexpr double kSaturationAtMa = 1.0;
// One volt across the base resistor is this many µA.
constexpr double kMicroampsPerVolt = 1000.0 / kBaseResistorKohm;

// A name made of `stem` and `k`, kept for the program's lifetime as Figure names are.
const char* NumberedName(const char* stem, int k) {
    static std::mutex mutex;
    static std::map<std::pair<std::string, int>, std::string> names;
    const std::lock_guard lock(mutex);
    auto [at, added] = names.try_emplace({stem, k});
    if (added) {
        at->second = std::string(stem) + std::to_string(k);
    }
    return at->second.c_str();
}

struct FamilySample {
    double uce;  // V
    double ic;   // mA
    double ib;   // µA
};

std::vector<Figure> FamilyFigures(const Curve& curve, const FigureOptions& options) {
    const double volts = options.supplyV / kCodes;
    std::map<int, std::vector<FamilySample>> curves;
    for (const CurvePoint& point : curve.points) {
        if (!point.Real() || !point.raw1 || !point.raw2 || point.baseStep < 1) {
            continue;
        }
        const double uce = *point.raw1 * volts;
        const double out = point.output * options.supplyV / kOutputTop;
        const double out2 = point.output2 * options.supplyV / kOutputTop;
        curves[point.baseStep].push_back(
            {uce, out - uce, (out2 - *point.raw2 * volts) * kMicroampsPerVolt});
    }
    const Converter adc = ConverterOf(options, 0.0, 0.0);
    std::vector<Figure> figures;
    for (const auto& [k, points] : curves) {
        Figure base{NumberedName("base_current_", k), {}, std::nullopt, "uA"};
        Figure gain{NumberedName("hfe_", k), {}, std::nullopt, ""};
        Figure early{NumberedName("early_voltage_", k), {}, std::nullopt, "V"};
        std::vector<double> ib;
        for (const FamilySample& p : points) {
            ib.push_back(p.ib);
        }
        const double meanIb = std::accumulate(ib.begin(), ib.end(), 0.0) / ib.size();
        const double ibNoise = PointNoise(ib);
        // A reading's rounding moves I_B by its share of the base resistor; the supply scales
        // the second output and the reading alike.
        const double ibRounding = adc.rounding * kMicroampsPerVolt;
        const double ibStandard = std::sqrt(Square(ibNoise) / ib.size() + Square(ibRounding) +
                                            Square(meanIb * adc.supplyU));
        base.value = meanIb;
        base.uncertainty = kCoverage * ibStandard;

        std::vector<FamilySample> active;
        for (const FamilySample& p : points) {
            if (p.uce >= kActiveFromV) {
                active.push_back(p);
            }
        }
        if (active.size() >= kMinGainPoints && meanIb > 0.0) {
            double sumIc = 0.0;
            double sumIb = 0.0;
            std::vector<double> ic;
            for (const FamilySample& p : active) {
                sumIc += p.ic;
                sumIb += p.ib;
                ic.push_back(p.ic);
            }
            const double n = static_cast<double>(active.size());
            const double meanIc = sumIc / n;
            const double activeIb = sumIb / n;
            if (activeIb > 0.0) {
                const double hfe = meanIc / (activeIb / 1000.0);
                // I_C's rounding is that of input 1 (the output is exact); I_B's as above.
                const double icStandard =
                    std::sqrt(Square(PointNoise(ic)) / n + Square(adc.rounding));
                // The gain divides by the base current of the active points alone, whose mean
                // averages out less of the noise than that of the whole curve.
                const double activeIbStandard = std::sqrt(Square(ibNoise) / n + Square(ibRounding) +
                                                          Square(activeIb * adc.supplyU));
                const double relative =
                    std::sqrt(Square(icStandard / meanIc) + Square(activeIbStandard / activeIb));
                gain.value = hfe;
                gain.uncertainty = kCoverage * hfe * relative;
            }
        }
        if (active.size() >= kMinEarlyPoints &&
            active.back().uce - active.front().uce >= kEarlyMinSpanV) {
            std::vector<double> x;
            std::vector<double> y;
            for (const FamilySample& p : active) {
                x.push_back(p.uce);
                y.push_back(p.ic);
            }
            const double n = static_cast<double>(x.size());
            const double mx = std::accumulate(x.begin(), x.end(), 0.0) / n;
            const double my = std::accumulate(y.begin(), y.end(), 0.0) / n;
            double sxx = 0.0;
            double sxy = 0.0;
            for (std::size_t i = 0; i < x.size(); ++i) {
                sxx += Square(x[i] - mx);
                sxy += (x[i] - mx) * (y[i] - my);
            }
            if (sxx > 0.0) {
                const double slope = sxy / sxx;
                const double intercept = my - slope * mx;
                double ssr = 0.0;
                for (std::size_t i = 0; i < x.size(); ++i) {
                    ssr += Square(y[i] - intercept - slope * x[i]);
                }
                // Never less scatter than the converter's rounding, which moves U_CE and I_C.
                const double sigma =
                    std::sqrt(std::max(ssr / (n - 2.0), 2.0 * Square(adc.rounding)));
                const double varSlope = Square(sigma) / sxx;
                const double varIntercept = Square(sigma) * (1.0 / n + Square(mx) / sxx);
                const double covariance = -mx * Square(sigma) / sxx;
                if (slope > kEarlyMinSlopeSigmas * std::sqrt(varSlope) && intercept > 0.0) {
                    const double va = intercept / slope;
                    const double da = 1.0 / slope;
                    const double db = -intercept / Square(slope);
                    const double variance = Square(da) * varIntercept + Square(db) * varSlope +
                                            2.0 * da * db * covariance;
                    early.value = va;
                    early.uncertainty = kCoverage * std::sqrt(std::max(variance, 0.0));
                }
            }
        }
        figures.push_back(base);
        figures.push_back(gain);
        figures.push_back(early);
    }
    Figure saturation{"vce_sat", {}, std::nullopt, "V"};
    if (!curves.empty()) {
        // The highest curve in the order it was swept: U_CE where I_C first reaches 1 mA,
        // between the two points about it.
        const std::vector<FamilySample>& top = curves.rbegin()->second;
        for (std::size_t i = 1; i < top.size(); ++i) {
            const FamilySample& a = top[i - 1];
            const FamilySample& b = top[i];
            if (a.ic < kSaturationAtMa && b.ic >= kSaturationAtMa) {
                const double f = (kSaturationAtMa - a.ic) / (b.ic - a.ic);
                saturation.value = a.uce + f * (b.uce - a.uce);
                saturation.uncertainty =
                    kCoverage * std::sqrt(Square(adc.rounding) + Square(adc.step / 2.0) +
                                          Square(*saturation.value * adc.supplyU));
                break;
            }
        }
    }
    figures.push_back(saturation);
    return figures;
}

const char* MainFigureName(RunKind kind) {
    switch (kind) {
        case RunKind::Current:
            return "voltage_at_1mA";
        case RunKind::Transfer:
            return "threshold";
        case RunKind::TimeRecord:
            return "mean";
        case RunKind::Family:
            return "hfe_1";
        case RunKind::OutputSweep:
            break;
    }
    return "slope";
}

QLocale WithoutGroups(QLocale numbers) {
    numbers.setNumberOptions(numbers.numberOptions() | QLocale::OmitGroupSeparator);
    return numbers;
}

// Rounds to `decimals`, never giving "-0.000".
QString Fixed(double value, int decimals, const QLocale& numbers) {
    const double scale = std::pow(10.0, decimals);
    if (std::round(value * scale) == 0.0) {
        value = 0.0;
    }
    return WithoutGroups(numbers).toString(value, 'f', decimals);
}

// The decimals that show an uncertainty to one significant digit, two when it starts with 1;
// negative to round to tens and more.
int DecimalsFor(double uncertainty) {
    int decimals = -static_cast<int>(std::floor(std::log10(uncertainty)));
    const double leading = uncertainty * std::pow(10.0, decimals);
    if (std::round(leading) >= 10.0) {
        --decimals;
    } else if (std::round(leading) < 2.0) {
        ++decimals;
    }
    return decimals;
}

// The value and its uncertainty, both to `decimals` (rounded to tens where negative).
QString WithUncertainty(double value, double uncertainty, int decimals, const QLocale& numbers) {
    if (decimals < 0) {
        const double unit = std::pow(10.0, -decimals);
        return Fixed(std::round(value / unit) * unit, 0, numbers) + QStringLiteral(" ± ") +
               Fixed(std::round(uncertainty / unit) * unit, 0, numbers);
    }
    return Fixed(value, decimals, numbers) + QStringLiteral(" ± ") +
           Fixed(uncertainty, decimals, numbers);
}

QString ValueWithoutUncertainty(const Figure& figure, const QLocale& numbers) {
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
    if (unit == "uA") {
        return Fixed(value, 2, numbers) + QStringLiteral(" µA");
    }
    if (name.starts_with("hfe_")) {
        return Fixed(value, 0, numbers);
    }
    return Fixed(value, name == "r_squared" ? 4 : 2, numbers);
}

// The finest digit each unit is ever shown to.
int FinestDecimals(std::string_view unit) {
    if (unit == "ohm") {
        return 2;
    }
    if (unit == "s") {
        return 3;
    }
    return 4;
}

}  // namespace

FigureOptions FigureOptionsOf(const Curve& curve) {
    FigureOptions options;
    options.supplyV = curve.SupplyV();
    options.readingsPerPoint = std::max(curve.readingsPerPoint, 1);
    double squares = 0.0;
    int spreads = 0;
    for (const CurvePoint& point : curve.points) {
        if (point.Real() && point.sd1) {
            squares += *point.sd1 * *point.sd1;
            ++spreads;
        }
    }
    options.readingSdCounts = spreads > 0 ? std::sqrt(squares / spreads) : 0.0;
    return options;
}

std::vector<Figure> CurveFigures(const Curve& curve) {
    return CurveFigures(curve, FigureOptionsOf(curve));
}

Figure MainFigure(const Curve& curve) {
    return MainFigure(curve, FigureOptionsOf(curve));
}

QString FiguresCaption(const Curve& curve, const QLocale& numbers) {
    return FiguresCaption(curve, numbers, FigureOptionsOf(curve));
}

std::vector<Figure> CurveFigures(const Curve& curve, const FigureOptions& options) {
    const std::vector<Sample> samples = SamplesOf(curve, options);
    std::vector<double> u1;
    std::vector<double> u2;
    for (const Sample& p : samples) {
        u1.push_back(p.u1);
        u2.push_back(p.u2);
    }
    const Converter adc = ConverterOf(options, PointNoise(u1), PointNoise(u2));
    std::vector<Figure> figures;
    switch (curve.kind) {
        case RunKind::Current:
            figures = CurrentFigures(samples, adc);
            break;
        case RunKind::Transfer:
            figures = TransferFigures(samples, adc);
            break;
        case RunKind::TimeRecord:
            figures = TimeFigures(samples, adc);
            break;
        case RunKind::Family:
            figures = FamilyFigures(curve, options);
            break;
        case RunKind::OutputSweep:
            figures = OutputSweepFigures(samples, adc);
            break;
    }
    for (Figure& figure : figures) {
        figure.label = FigureLabel(figure.name);
        if (!figure.value) {
            figure.uncertainty.reset();
        }
    }
    return figures;
}

Figure MainFigure(const Curve& curve, const FigureOptions& options) {
    const char* name = MainFigureName(curve.kind);
    for (Figure& figure : CurveFigures(curve, options)) {
        if (std::string_view(figure.name) == name) {
            return figure;
        }
    }
    return Figure{name, FigureLabel(name), std::nullopt, ""};
}

QString FigureLabel(const char* name, const QLocale& numbers) {
    const auto milliamps = [&](double value) { return WithoutGroups(numbers).toString(value); };
    const std::string_view n(name);
    if (n == "voltage_at_0.1mA") {
        return QCoreApplication::translate("dravosta::Figures", "U at %1 mA").arg(milliamps(0.1));
    }
    if (n == "voltage_at_1mA") {
        return QCoreApplication::translate("dravosta::Figures", "U at %1 mA").arg(milliamps(1.0));
    }
    if (n == "voltage_at_2mA") {
        return QCoreApplication::translate("dravosta::Figures", "U at %1 mA").arg(milliamps(2.0));
    }
    if (n == "dynamic_resistance_1mA") {
        return QCoreApplication::translate("dravosta::Figures", "dU/dI at %1 mA")
            .arg(milliamps(1.0));
    }
    const struct {
        const char* stem;
        const char* label;
    } numbered[] = {
        {"base_current_", QT_TRANSLATE_NOOP("dravosta::Figures", "I_B %1")},
        {"hfe_", QT_TRANSLATE_NOOP("dravosta::Figures", "h_FE %1")},
        {"early_voltage_", QT_TRANSLATE_NOOP("dravosta::Figures", "U_A %1")},
    };
    for (const auto& stem : numbered) {
        if (n.starts_with(stem.stem)) {
            return QCoreApplication::translate("dravosta::Figures", stem.label)
                .arg(QString::fromLatin1(n.substr(std::strlen(stem.stem))));
        }
    }
    if (n == "vce_sat") {
        return QCoreApplication::translate("dravosta::Figures", "U_CE,sat at %1 mA")
            .arg(milliamps(1.0));
    }
    const struct {
        const char* name;
        const char* label;
    } labels[] = {
        {"resistance", QT_TRANSLATE_NOOP("dravosta::Figures", "R")},
        {"slope", QT_TRANSLATE_NOOP("dravosta::Figures", "slope")},
        {"offset", QT_TRANSLATE_NOOP("dravosta::Figures", "offset")},
        {"r_squared", QT_TRANSLATE_NOOP("dravosta::Figures", "r²")},
        {"threshold", QT_TRANSLATE_NOOP("dravosta::Figures", "threshold")},
        {"max_gain", QT_TRANSLATE_NOOP("dravosta::Figures", "max gain")},
        {"low_level", QT_TRANSLATE_NOOP("dravosta::Figures", "low level")},
        {"switching_voltage", QT_TRANSLATE_NOOP("dravosta::Figures", "switching voltage")},
        {"minimum", QT_TRANSLATE_NOOP("dravosta::Figures", "min")},
        {"maximum", QT_TRANSLATE_NOOP("dravosta::Figures", "max")},
        {"mean", QT_TRANSLATE_NOOP("dravosta::Figures", "mean")},
        {"time_constant", QT_TRANSLATE_NOOP("dravosta::Figures", "τ")},
    };
    for (const auto& label : labels) {
        if (n == label.name) {
            return QCoreApplication::translate("dravosta::Figures", label.label);
        }
    }
    return QString::fromLatin1(name);
}

QString FigureValueText(const Figure& figure, const QLocale& numbers) {
    if (!figure.value) {
        return QStringLiteral("—");
    }
    const std::string_view unit(figure.unit);
    if (!figure.uncertainty || !(*figure.uncertainty > 0.0) ||
        !std::isfinite(*figure.uncertainty)) {
        return ValueWithoutUncertainty(figure, numbers);
    }
    double value = *figure.value;
    double uncertainty = *figure.uncertainty;
    QString suffix = unit.empty() ? QString() : QLatin1Char(' ') + QLatin1String(figure.unit);
    int finest = FinestDecimals(unit);
    if (unit == "uA") {
        suffix = QStringLiteral(" µA");
    }
    if (unit == "ohm") {
        suffix = QStringLiteral(" Ω");
        if (std::abs(value) >= 9999.5) {
            value /= 1000.0;
            uncertainty /= 1000.0;
            suffix = QStringLiteral(" kΩ");
            finest = 3;
        }
    }
    const int decimals = DecimalsFor(uncertainty);
    if (decimals > finest) {
        const double scale = std::pow(10.0, finest);
        if (std::round(uncertainty * scale) == 0.0) {
            return Fixed(value, finest, numbers) + suffix;
        }
        return WithUncertainty(value, uncertainty, finest, numbers) + suffix;
    }
    return WithUncertainty(value, uncertainty, decimals, numbers) + suffix;
}

QString FigureValueForScripts(const Figure& figure) {
    if (!figure.value) {
        return QString();
    }
    const std::string_view unit(figure.unit);
    const int decimals = unit == "ohm" ? 1 : unit == "s" ? 3 : 4;
    return Fixed(*figure.value, decimals, QLocale::c());
}

QString FigureUncertaintyForScripts(const Figure& figure) {
    if (!figure.value || !figure.uncertainty || !std::isfinite(*figure.uncertainty)) {
        return QString();
    }
    const std::string_view unit(figure.unit);
    int decimals = unit == "ohm" ? 1 : unit == "s" ? 3 : 4;
    const double uncertainty = std::abs(*figure.uncertainty);
    constexpr int kMostDecimals = 9;
    if (uncertainty > 0.0) {
        const int twoDigits = 1 - static_cast<int>(std::floor(std::log10(uncertainty)));
        decimals = std::clamp(twoDigits, decimals, kMostDecimals);
    }
    return Fixed(uncertainty, decimals, QLocale::c());
}

QString FiguresCaption(const Curve& curve, const QLocale& numbers, const FigureOptions& options) {
    QStringList parts;
    for (const Figure& figure : CurveFigures(curve, options)) {
        // A family's line would run to a score of figures: it shows the current gain per curve.
        if (curve.kind == RunKind::Family && !std::string_view(figure.name).starts_with("hfe_")) {
            continue;
        }
        parts.append(FigureLabel(figure.name, numbers) + QStringLiteral(": ") +
                     FigureValueText(figure, numbers));
    }
    return parts.join(QStringLiteral(" · "));
}

}  // namespace dravosta
