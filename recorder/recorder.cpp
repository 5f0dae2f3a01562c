#include "recorder/recorder.h"

#include <algorithm>

#include "tavrix/tavrix.h"
#include "recorder/chart_frame.h"
#include "recorder/chart_surface.h"
#include "recorder/rounding.h"

namespace dravosta {

namespace {
// One chart unit above the x axis: the lowest y that a clamped curve reaches.
constexpr double kLowestY = kOriginY - 1.0;
}  // namespace

bool Recorder::Sweeping() const {
    return m_mode == kModeOutputSweep || m_mode == kModeTransfer || m_mode == kModeCurrent;
}

void Recorder::DrawTo(double x, double y) {
    m_host.Chart().Line({kOriginX + m_xPrev, m_yPrev}, {kOriginX + x, y}, Qt::black);
    m_xPrev = x;
    m_yPrev = y;
}

void Recorder::StartRun(int mode) {
    m_mode = mode;
    m_step = 0;
    DrawChartFrame(m_host.Chart(), mode);
    m_xNow = 0.0;
    m_yPrev = 0.0;
    if (mode == kModeTimeRecord) {
        m_tickCount = 0;
        m_host.SetTickInterval(kTimeRecordInterval);
    }
}

void Recorder::StopRun() {
    m_mode = kModeNone;
    m_step = 0;
    m_xNow = m_xPrev = m_yPrev = m_yNow = 0.0;
    m_host.SetOutputScrollValue(m_step);
    m_host.SetTickInterval(kAfterStopInterval);
}

void Recorder::BeforeReadings() {
    if (!Sweeping()) {
        return;
    }
    m_host.SetOutputScrollValue(m_step);
    // Clicks and scroll-bar changes run here; the rest of the tick works on the state they left.
    m_host.ProcessPendingEvents();
    DELAY(kSettleDelayMs);
    m_xNow = Round(kAxisWidth * m_step / kLastStep);
}

void Recorder::AfterInput1(double level1) {
    if (m_mode == kModeOutputSweep || m_mode == kModeTimeRecord) {
        m_yNow = std::min(kOriginY - level1 / 4.0, kLowestY);
        if (m_xNow == 0.0) {
            // Every curve of these modes starts on the x axis.
            m_yPrev = kOriginY;
            m_xPrev = 0.0;
        }
        DrawTo(m_xNow, m_yNow);
    }
    if (m_xNow > kAxisWidth) {
        m_mode = kModeNone;
        m_xNow = m_xPrev = kAxisWidth;
    }
}

void Recorder::AfterInput2(double level1, double level2) {
    if (m_mode == kModeTransfer || m_mode == kModeCurrent) {
        if (m_mode == kModeTransfer) {
            m_yNow = Round(kOriginY - level2 / 4.0);
        } else {
            m_yNow = std::min(Round(kOriginY - (m_xNow / 2.0 - level1 / 4.0)), kLowestY);
        }
        const double x = level1 / 2.0;
        if (m_step == 0) {
            // The first tick draws a single point.
            m_yPrev = m_yNow;
            m_xPrev = x;
        }
        DrawTo(x, m_yNow);
    }
    if (m_mode != kModeNone) {
        if (m_step == kLastStep) {
            m_mode = kModeNone;
        }
        m_step = std::min(m_step + 1, kLastStep);
    }
    if (m_mode == kModeTimeRecord) {
        ++m_tickCount;
        if (m_tickCount > kTimeRecordTicks) {
            m_mode = kModeNone;
        }
        m_xNow = 2.0 * m_tickCount;
    }
}

}  // namespace dravosta
