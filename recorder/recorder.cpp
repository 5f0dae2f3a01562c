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
    return m_mode == kModeOutputSweep || m_mode == kModeTransfer || m_mode == kModeCurrent;
}

void Recorder::DrawTo(QPointF to) {
    const QPointF chartTo(kOriginX + to.x(), to.y());
    m_host.Chart().Line(m_last ? QPointF(kOriginX + m_last->x(), m_last->y()) : chartTo, chartTo,
                        Qt::black);
    m_last = to;
}

void Recorder::StartRun(int mode) {
    m_mode = mode;
    m_step = 0;
    ++m_run;
    DrawChartFrame(m_host.Chart(), mode);
    // Curves against the output or time start on the x axis; the others with a single point.
    m_last.reset();
    if (mode == kModeOutputSweep || mode == kModeTimeRecord) {
        m_last = QPointF(0.0, kOriginY);
    }
    m_firstTick.reset();
    m_data = RunData{mode, QDateTime::currentDateTime(), {}};
    m_dataRun = m_run;
    if (mode == kModeTimeRecord) {
        m_host.SetTickInterval(kTimeRecordInterval);
    }
}

void Recorder::Finish() {
    m_mode = kModeNone;
    ++m_run;
}

void Recorder::StopRun() {
    Finish();
    m_step = 0;
    m_host.SetOutputScrollValue(m_step);
    m_host.SetTickInterval(kAfterStopInterval);
}

void Recorder::EndRun() {
    if (m_mode != kModeNone) {
        Finish();
    }
}

TickPlan Recorder::PlanTick() {
    if (Sweeping()) {
        m_host.SetOutputScrollValue(m_step);
    }
    const std::optional<int> next =
        Sweeping() && m_step < kLastStep ? std::optional<int>(m_step + 1) : std::nullopt;
    return {Run(), Sweeping(), next};
}

void Recorder::PlaceOutputSweep(RunPoint& point, double level1) {
    point.x = point.OutputVolts();
    const double x = Round(kAxisWidth * m_step / kLastStep);
    DrawTo({x, std::min(kOriginY - level1 / 4.0, kLowestY)});
}

void Recorder::PlaceTransfer(RunPoint& point, double level1, double level2) {
    point.x = RunPoint::InputVolts(point.raw1);
    DrawTo({level1 / 2.0, Round(kOriginY - level2 / 4.0)});
}

void Recorder::PlaceCurrent(RunPoint& point, double level1) {
    // The output minus input 1 across 1 kOhm: one volt is one milliampere.
    point.x = RunPoint::InputVolts(point.raw1);
    point.y = point.OutputVolts() - *point.x;
    const double xNow = Round(kAxisWidth * m_step / kLastStep);
    DrawTo({level1 / 2.0, std::min(Round(kOriginY - (xNow / 2.0 - level1 / 4.0)), kLowestY)});
}

void Recorder::Place(RunPoint& point) {
    const std::optional<std::int32_t>& raw1 = point.raw1;
    const std::optional<std::int32_t>& raw2 = point.raw2;
    if (!raw1 || (m_mode == kModeTransfer && !raw2)) {
        m_last.reset();
        return;
    }
    const double level1 = Level(*raw1);
    switch (m_mode) {
        case kModeOutputSweep:
            PlaceOutputSweep(point, level1);
            point.y = RunPoint::InputVolts(point.raw1);
            break;
        case kModeTransfer:
            PlaceTransfer(point, level1, Level(*raw2));
            point.y = RunPoint::InputVolts(point.raw2);
            break;
        case kModeCurrent:
            PlaceCurrent(point, level1);
            break;
        case kModeTimeRecord:
            point.x = point.timeS;
            point.y = RunPoint::InputVolts(point.raw1);
            DrawTo({std::min(kTimeUnitsPerSecond * point.timeS, kAxisWidth),
                    std::min(kOriginY - level1 / 4.0, kLowestY)});
            break;
    }
}

void Recorder::TakeReadings(std::uint64_t run, int output, const Reading& input1,
                            const Reading& input2, Link::Clock::time_point at) {
    if (m_mode == kModeNone || run != m_run) {
        return;
    }
    if (!m_firstTick) {
        m_firstTick = at;
    }
    RunPoint point;
    point.timeS = std::chrono::duration<double>(at - *m_firstTick).count();
    point.output = output;
    point.raw1 = input1.raw;
    point.raw2 = input2.raw;

    if (m_mode == kModeTimeRecord && point.timeS > kTimeRecordLength.count() + kTimeSlackS) {
        // Past the end of the time axis: the run is over without this tick.
        Finish();
        return;
    }
    Place(point);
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

void Recorder::Redraw() {
    const int mode = m_mode;
    const int step = m_step;
    m_mode = m_data.mode;
    DrawChartFrame(m_host.Chart(), m_mode);
    m_last.reset();
    if (m_mode == kModeOutputSweep || m_mode == kModeTimeRecord) {
        m_last = QPointF(0.0, kOriginY);
    }
    // A sweep's tick i is step i, whose x the placing takes from m_step.
    for (std::size_t i = 0; i < m_data.points.size(); ++i) {
        m_step = static_cast<int>(std::min<std::size_t>(i, kLastStep));
        Place(m_data.points[i]);
    }
    m_mode = mode;
    m_step = step;
}

void Recorder::VoidReadings(std::uint64_t run, std::size_t index) {
    if (run != m_dataRun || index >= m_data.points.size()) {
        return;
    }
    RunPoint& point = m_data.points[index];
    if (!point.raw1 && !point.raw2) {
        return;
    }
    point.raw1.reset();
    point.raw2.reset();
    point.x.reset();
    point.y.reset();
    Redraw();
}

}  // namespace dravosta
