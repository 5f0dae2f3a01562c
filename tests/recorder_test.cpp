// The recorder's steps on a fake window, for the formulas, limits and roundings of each mode.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "recorder/chart_frame.h"
#include "recorder/chart_surface.h"
#include "recorder/recorder.h"
#include "recorder/rounding.h"

namespace dravosta::test {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kFrameItems = 2 + 22 + 22 + 24;

class FakeHost : public RecorderHost {
  public:
    void SetOutputScrollValue(int value) override {
        if (value != m_value) {
            m_value = value;
            m_changes.push_back(value);
        }
    }
    void ProcessPendingEvents() override {
        if (m_duringEvents) {
            auto once = std::move(m_duringEvents);
            m_duringEvents = nullptr;
            once();
        }
    }
    void SetTickInterval(std::chrono::milliseconds interval) override {
        m_intervals.push_back(interval);
    }
    ChartSurface& Chart() override { return m_chart; }

    int m_value = 0;
    std::vector<int> m_changes;
    std::vector<std::chrono::milliseconds> m_intervals;
    std::function<void()> m_duringEvents;
    ChartSurface m_chart;
};

class RecorderTest : public ::testing::Test {
  protected:
    // One measurement tick with the given levels, as the window runs it.
    void Tick(double level1, double level2) {
        m_recorder.BeforeReadings();
        m_recorder.AfterInput1(level1);
        m_recorder.AfterInput2(level1, level2);
    }
    // The curve: every item drawn after the frame.
    std::vector<ChartItem> Curve() const {
        const auto& items = m_host.m_chart.Items();
        return {items.begin() + static_cast<std::ptrdiff_t>(std::min(kFrameItems, items.size())),
                items.end()};
    }

    FakeHost m_host;
    Recorder m_recorder{m_host};
};

TEST(Rounding, TiesGoToTheEvenInteger) {
    const struct {
        double x, round, floor;
    } rows[] = {{2.5, 2, 2},          {3.5, 4, 3},   {269.5, 270, 269}, {268.5, 268, 268},
                {0.4, 0, 0},          {0.6, 1, 0},   {-0.5, 0, -1},     {-1.5, -2, -2},
                {1000.0, 1000, 1000}, {-2.7, -3, -3}};
    for (const auto& row : rows) {
        EXPECT_EQ(Round(row.x), row.round) << row.x;
        EXPECT_EQ(Int(row.x), row.floor) << row.x;
    }
}

TEST_F(RecorderTest, OutputSweepStartsOnTheAxisAndHoldsTheFoot) {
    m_recorder.StartRun(kModeOutputSweep);
    EXPECT_EQ(m_host.m_chart.Items().size(), kFrameItems);
    EXPECT_TRUE(m_host.m_intervals.empty()) << "a sweep keeps the tick interval";
    const struct {
        double level1;
        double y;
    } rows[] = {{0, 269}, {4, 269}, {5, 268.75}, {500, 145}, {1000, 20}, {1001, 19.75}};
    double xPrev = 0;
    double yPrev = 270;
    for (int step = 0; step < static_cast<int>(std::size(rows)); ++step) {
        SCOPED_TRACE(step);
        EXPECT_EQ(m_recorder.Step(), step);
        Tick(rows[step].level1, 0);
        EXPECT_EQ(m_host.m_value, step) << "the scroll bar follows the step";
        const ChartItem line = Curve().back();
        const double x = Round(500.0 * step / 255.0);
        EXPECT_EQ(line.from, QPointF(50 + xPrev, yPrev));
        EXPECT_EQ(line.to, QPointF(50 + x, rows[step].y));
        EXPECT_EQ(line.style, LineStyle::Solid);
        xPrev = x;
        yPrev = rows[step].y;
    }
    EXPECT_EQ(Curve().size(), std::size(rows));
}

TEST_F(RecorderTest, TransferCurveStartsWithAPointAndRoundsTiesToEven) {
    const struct {
        double level2;
        double y;
    } rows[] = {{2, 270}, {6, 268}, {0, 270}, {1000, 20}, {1200, -30}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.level2);
        m_recorder.StartRun(kModeTransfer);
        Tick(300, row.level2);
        ASSERT_EQ(Curve().size(), 1u);
        EXPECT_EQ(Curve()[0].from, QPointF(50 + 150, row.y)) << "a line of zero length";
        EXPECT_EQ(Curve()[0].to, Curve()[0].from);
    }
    Tick(1100, 500);  // nothing limits x: beyond the right edge
    EXPECT_EQ(Curve().back().from, QPointF(200, -30));
    EXPECT_EQ(Curve().back().to, QPointF(50 + 550, 145));
}

TEST_F(RecorderTest, CurrentCurveHoldsNegativeDifferencesAndRoundsTiesToEven) {
    m_recorder.StartRun(kModeCurrent);
    Tick(400, 0);  // step 0: output 0 V, input 1 at 2 V: a negative current
    EXPECT_EQ(Curve().back().to, QPointF(50 + 200, 269));
    Tick(100, 0);
    Tick(100, 0);
    // Step 3: xNow = Round(500 x 3 / 255) = 6, y = Round(270 - (3 - 6 / 4)) = Round(268.5).
    Tick(6, 0);
    EXPECT_EQ(Curve().back().from, QPointF(50 + 50, 269));
    EXPECT_EQ(Curve().back().to, QPointF(50 + 3, 268));
}

TEST_F(RecorderTest, TimeRecordingDraws251PointsAndEnds) {
    m_recorder.StartRun(kModeTimeRecord);
    EXPECT_EQ(m_host.m_intervals, std::vector{kTimeRecordInterval});
    EXPECT_EQ(kTimeRecordInterval * kTimeRecordTicks, 50s) << "the axis reads 0 to 50 s";
    int ticks = 0;
    while (m_recorder.Mode() == kModeTimeRecord && ticks < 1000) {
        Tick(200, 0);
        ++ticks;
    }
    EXPECT_EQ(ticks, 251);
    const auto curve = Curve();
    ASSERT_EQ(curve.size(), 251u);
    EXPECT_EQ(curve.front().from, QPointF(50, 270));
    EXPECT_EQ(curve.front().to, QPointF(50, 220));
    for (std::size_t i = 1; i < curve.size(); ++i) {
        EXPECT_EQ(curve[i].to.x() - curve[i].from.x(), 2.0);
    }
    EXPECT_EQ(curve.back().to, QPointF(550, 220));
    EXPECT_TRUE(m_host.m_changes.empty()) << "a time recording leaves the output alone";
    Tick(200, 0);
    EXPECT_EQ(Curve().size(), 251u) << "after the run the ticks draw nothing";
}

TEST_F(RecorderTest, StopLeavesTheCurveAndZeroesTheOutput) {
    m_recorder.StartRun(kModeOutputSweep);
    for (int i = 0; i < 4; ++i) {
        Tick(100, 0);
    }
    const auto curve = Curve();
    m_recorder.StopRun();
    EXPECT_EQ(m_recorder.Mode(), kModeNone);
    EXPECT_EQ(m_host.m_value, 0);
    EXPECT_EQ(m_host.m_intervals, std::vector{kAfterStopInterval});
    EXPECT_EQ(Curve().size(), curve.size());
    Tick(100, 0);
    EXPECT_EQ(Curve().size(), curve.size());
    EXPECT_EQ(m_host.m_value, 0) << "an idle tick leaves the output alone";
}

TEST_F(RecorderTest, SecondRunWithoutStopStartsOnTheAxisAgain) {
    for (const int mode : {kModeOutputSweep, kModeTimeRecord}) {
        SCOPED_TRACE(mode);
        m_recorder.StartRun(mode);
        for (int i = 0; i < 3; ++i) {
            Tick(600, 0);
        }
        m_recorder.StartRun(mode);
        EXPECT_EQ(m_host.m_chart.Items().size(), kFrameItems) << "a new frame erases the curve";
        Tick(600, 0);
        EXPECT_EQ(Curve().front().from, QPointF(50, 270));
    }
}

TEST_F(RecorderTest, ARunButtonInsideASweepTickStartsTheNewRunInThatTick) {
    m_recorder.StartRun(kModeOutputSweep);
    for (int i = 0; i < 10; ++i) {
        Tick(100, 0);
    }
    m_host.m_duringEvents = [this] { m_recorder.StartRun(kModeTransfer); };
    Tick(300, 800);
    EXPECT_EQ(m_host.m_value, 10) << "the output stays where the old run set it";
    ASSERT_EQ(Curve().size(), 1u);
    EXPECT_EQ(Curve()[0].from, QPointF(50 + 150, 70));
    EXPECT_EQ(Curve()[0].to, Curve()[0].from);
    EXPECT_EQ(m_recorder.Step(), 1);

    m_host.m_duringEvents = [this] { m_recorder.StopRun(); };
    Tick(300, 800);
    EXPECT_EQ(m_recorder.Mode(), kModeNone) << "Stop inside a tick makes it an idle one";
    EXPECT_EQ(Curve().size(), 1u);
}

}  // namespace
}  // namespace dravosta::test
