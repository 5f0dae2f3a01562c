#include "recorder/recorder.h"

#include <algorithm>

#include "device/readings.h"
#include "recorder/chart_frame.h"
#include "recorder/chart_surface.h"

namespace dravosta {

namespace {
// One chart unit above the x axis: the lowest y that a clamped curve reaches.
constexpr double kLowestY = kOriginY - 1.0;
// The tick due at 50 s may come a little early or late; half a tick either way still counts.
constexpr double kTimeSlackS = 0.1;
constexpr double kTimeUnitsPerSecond = kAxisWidth / 50.0;
}  // namespace

bool Recorder::Sweeping() const {
    return m_mode && IsSweep(*m_mode);
}

void Recorder::DrawTo(QPointF to) {
    const QPointF chartTo(kOriginX + to.x(), to.y());
    m_host.Chart().Line(m_last ? QPointF(kOriginX + m_last->x(), m_last->y()) : chartTo, chartTo,
                        Qt::black);
    m_last = to;
}

void Recorder::StartRun(RunKind kind) {
    if (m_mode) {
        Finish();
    }
    m_mode = kind;
    m_step = 0;
    ++m_run;
    DrawChartFrame(m_host.Chart(), kind);
    // Curves against the output or time start on the x axis; the others with a single point.
    m_last.reset();
    if (kind == RunKind::OutputSweep || kind == RunKind::TimeRecord) {
        m_last = QPointF(0.0, kOriginY);
    }
    m_firstTick.reset();
    m_data = Curve{kind, QDateTime::currentDateTime(), {}, {}};
    if (kind == RunKind::TimeRecord) {
        m_host.SetTickInterval(kTimeRecordInterval);
    }
}

void Recorder::Finish() {
    const bool ended = m_mode.has_value();
    m_mode.reset();
    ++m_run;
    if (ended) {
        m_host.RunEnded(m_data);
    }
}

void Recorder::StopRun() {
    Finish();
    m_step = 0;
    m_host.SetOutputScrollValue(m_step);
    m_host.SetTickInterval(kAfterStopInterval);
}

void Recorder::EndRun() {
    if (m_mode) {
        Finish();
    }
}

TickPlan Recorder::PlanTick() {
    if (Sweeping()) {
        m_host.SetOutputScrollValue(m_step);
    }
    return {Run(), Sweeping()};
}

void Recorder::PlaceOutputSweep(CurvePoint& point, double level1) {
    point.x = point.OutputVolts();
    const double x = Round(kAxisWidth * m_step / kLastStep);
    DrawTo({x, std::min(kOriginY - level1 / 4.0, kLowestY)});
}

void Recorder::PlaceTransfer(CurvePoint& point, double level1, double level2) {
    point.x = CurvePoint::InputVolts(point.raw1);
    DrawTo({level1 / 2.0, Round(kOriginY - level2 / 4.0)});
}

void Recorder::PlaceCurrent(CurvePoint& point, double level1) {
    // The output minus input 1 across 1 kOhm: one volt is one milliampere.
    point.x = CurvePoint::InputVolts(point.raw1);
    point.y = point.OutputVolts() - *point.x;
    const double xNow = Round(kAxisWidth * m_step / kLastStep);
    DrawTo({level1 / 2.0, std::min(Round(kOriginY - (xNow / 2.0 - level1 / 4.0)), kLowestY)});
}

void Recorder::TakeReadings(std::uint64_t run, int output, const Reading& input1,
                            const Reading& input2, Link::Clock::time_point at) {
    if (!m_mode || run != m_run) {
        return;
    }
    if (!m_firstTick) {
        m_firstTick = at;
    }
    CurvePoint point;
    point.timeS = std::chrono::duration<double>(at - *m_firstTick).count();
    point.output = output;
    point.raw1 = input1.raw;
    point.raw2 = input2.raw;

    if (m_mode == RunKind::TimeRecord && point.timeS > kTimeRecordLength.count() + kTimeSlackS) {
        // Past the end of the time axis: the run is over without this tick.
        Finish();
        return;
    }
    const bool needsInput2 = m_mode == RunKind::Transfer;
    if (input1.raw && (!needsInput2 || input2.raw)) {
        const double level1 = Level(*input1.raw);
        switch (*m_mode) {
            case RunKind::OutputSweep:
                PlaceOutputSweep(point, level1);
                point.y = CurvePoint::InputVolts(point.raw1);
                break;
            case RunKind::Transfer:
                PlaceTransfer(point, level1, Level(*input2.raw));
                point.y = CurvePoint::InputVolts(point.raw2);
                break;
            case RunKind::Current:
                PlaceCurrent(point, level1);
                break;
            case RunKind::TimeRecord:
                point.x = point.timeS;
                point.y = CurvePoint::InputVolts(point.raw1);
                DrawTo({std::min(kTimeUnitsPerSecond * point.timeS, kAxisWidth),
                        std::min(kOriginY - level1 / 4.0, kLowestY)});
                break;
        }
    } else {
        m_last.reset();
    }
    m_data.points.push_back(point);

    if (Sweeping()) {
        if (m_step == kLastStep) {
            Finish();
        }
        m_step = std::min(m_step + 1, kLastStep);
    } else if (point.timeS >= kTimeRecordLength.count() - kTimeSlackS) {
        Finish();
    }
}

}  // namespace dravosta
