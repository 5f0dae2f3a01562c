// SPDX-License-Identifier: GPL-3.0-or-later
// The recorder's steps on a fake window, for the formulas, limits and roundings of each mode.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "device/commands.h"
#include "device/readings.h"
#include "run/recorder.h"
#include "views/chart_frame.h"
#include "views/chart_surface.h"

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
    void SetTickInterval(std::chrono::milliseconds interval) override {
        m_intervals.push_back(interval);
    }
    void RunEnded(const Curve& curve) override { m_ended.push_back(curve); }
    void RunRevised(const Curve& curve) override { m_revised.push_back(curve); }

    int m_value = 0;
    std::vector<Curve> m_ended;
    std::vector<Curve> m_revised;
    std::vector<int> m_changes;
    std::vector<std::chrono::milliseconds> m_intervals;
    // Fed as the window feeds it, to see the run drawn.
    ChartSurface m_chart;
};

// The reading that the window shows and plots at `level`.
std::optional<std::int32_t> RawAt(double level) {
    for (std::int32_t raw = 0; raw <= kMaxRaw; ++raw) {
        if (Level(raw) == level) {
            return raw;
        }
    }
    ADD_FAILURE() << "no reading has level " << level;
    return std::nullopt;
}

const Reading kNoReply = Reading::Missing(ReadFault::NoReply);

class RecorderTest : public ::testing::Test {
  protected:
    void Start(RunKind kind) {
        m_recorder.StartRun(kind);
        m_host.m_chart.ShowRun(m_recorder.Data());
    }
    void Void(std::uint64_t run, std::size_t index) {
        m_recorder.VoidReadings(run, index);
        m_host.m_chart.LiveCurveRevised();
    }
    // One measurement tick whose readings show the given levels, as the window runs it, one
    // `interval` after the last.
    void Tick(double level1, double level2, std::chrono::milliseconds interval = 200ms) {
        TickWith(Reading::Of(*RawAt(level1)), Reading::Of(*RawAt(level2)), interval);
    }
    void TickWith(const Reading& input1, const Reading& input2,
                  std::chrono::milliseconds interval = 200ms) {
        const TickPlan plan = m_recorder.PlanTick();
        m_recorder.TakeReadings(plan.run, m_host.m_value, input1, input2, m_now);
        m_now += interval;
    }
    // The curve: every item drawn after the frame.
    std::vector<ChartItem> CurveItems() const {
        const auto& items = m_host.m_chart.Items();
        return {items.begin() + static_cast<std::ptrdiff_t>(std::min(kFrameItems, items.size())),
                items.end()};
    }

    FakeHost m_host;
    Recorder m_recorder{m_host};
    Link::Clock::time_point m_now{std::chrono::hours(1)};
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
    Start(RunKind::OutputSweep);
    EXPECT_EQ(m_host.m_chart.Items().size(), kFrameItems);
    EXPECT_TRUE(m_host.m_intervals.empty()) << "a sweep keeps the tick interval";
    const struct {
        double level1;
        double y;
    } rows[] = {{0, 269}, {4, 269}, {5, 268.75}, {500, 145}, {1000, 20}};
    double xPrev = 0;
    double yPrev = 270;
    for (int step = 0; step < static_cast<int>(std::size(rows)); ++step) {
        SCOPED_TRACE(step);
        EXPECT_EQ(m_recorder.Step(), step);
        Tick(rows[step].level1, 0);
        EXPECT_EQ(m_host.m_value, step) << "the scroll bar follows the step";
        const ChartItem line = CurveItems().back();
        const double x = Round(500.0 * step / 255.0);
        EXPECT_EQ(line.from, QPointF(50 + xPrev, yPrev));
        EXPECT_EQ(line.to, QPointF(50 + x, rows[step].y));
        EXPECT_EQ(line.style, LineStyle::Solid);
        xPrev = x;
        yPrev = rows[step].y;
    }
    EXPECT_EQ(CurveItems().size(), std::size(rows));
}

TEST_F(RecorderTest, TransferCurveStartsWithAPointAndRoundsTiesToEven) {
    const struct {
        double level2;
        double y;
    } rows[] = {{2, 270}, {6, 268}, {0, 270}, {1000, 20}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.level2);
        Start(RunKind::Transfer);
        Tick(300, row.level2);
        ASSERT_EQ(CurveItems().size(), 1u);
        EXPECT_EQ(CurveItems()[0].from, QPointF(50 + 150, row.y)) << "a line of zero length";
        EXPECT_EQ(CurveItems()[0].to, CurveItems()[0].from);
    }
    Tick(1000, 500);  // full scale reaches the right edge
    EXPECT_EQ(CurveItems().back().from, QPointF(200, 20));
    EXPECT_EQ(CurveItems().back().to, QPointF(50 + 500, 145));
}

TEST_F(RecorderTest, CurrentCurveHoldsNegativeDifferencesAndRoundsTiesToEven) {
    Start(RunKind::Current);
    Tick(400, 0);  // step 0: output 0 V, input 1 at 2 V: a negative current
    EXPECT_EQ(CurveItems().back().to, QPointF(50 + 200, 269));
    Tick(100, 0);
    Tick(100, 0);
    // Step 3: xNow = Round(500 x 3 / 255) = 6, y = Round(270 - (3 - 6 / 4)) = Round(268.5).
    Tick(6, 0);
    EXPECT_EQ(CurveItems().back().from, QPointF(50 + 50, 269));
    EXPECT_EQ(CurveItems().back().to, QPointF(50 + 3, 268));
}

TEST_F(RecorderTest, TimeRecordingDraws251PointsAndEnds) {
    Start(RunKind::TimeRecord);
    EXPECT_EQ(m_host.m_intervals, std::vector{kTimeRecordInterval});
    EXPECT_EQ(kTimeRecordInterval * 250, kTimeRecordLength) << "the axis reads 0 to 50 s";
    int ticks = 0;
    while (m_recorder.Mode() == RunKind::TimeRecord && ticks < 1000) {
        Tick(200, 0);
        ++ticks;
    }
    EXPECT_EQ(ticks, 251);
    const auto curve = CurveItems();
    ASSERT_EQ(curve.size(), 251u);
    EXPECT_EQ(curve.front().from, QPointF(50, 270));
    EXPECT_EQ(curve.front().to, QPointF(50, 220));
    for (std::size_t i = 1; i < curve.size(); ++i) {
        EXPECT_EQ(curve[i].to.x() - curve[i].from.x(), 2.0);
    }
    EXPECT_EQ(curve.back().to, QPointF(550, 220));
    EXPECT_TRUE(m_host.m_changes.empty()) << "a time recording leaves the output alone";
    const auto& points = m_recorder.Data().points;
    ASSERT_EQ(points.size(), 251u);
    EXPECT_EQ(points.front().timeS, 0.0);
    EXPECT_DOUBLE_EQ(points.back().timeS, 50.0);
    Tick(200, 0);
    EXPECT_EQ(CurveItems().size(), 251u) << "after the run the ticks draw nothing";
}

// A tick found corrupted after it was drawn: the data and the chart become exactly what a
// tick without readings there would have made, and the run goes on from there.
TEST(RecorderVoid, ATickMadeNoReadingLaterIsAGapAsIfItHadNeverCome) {
    for (const RunKind mode : kRunKinds) {
        SCOPED_TRACE(static_cast<int>(mode));
        struct Side {
            FakeHost host;
            Recorder recorder{host};
            Link::Clock::time_point now{std::chrono::hours(1)};
            void Tick(int i, bool missing) {
                const TickPlan plan = recorder.PlanTick();
                const Reading input1 = missing ? kNoReply : Reading::Of(100 + 37 * i);
                const Reading input2 = missing ? kNoReply : Reading::Of(900 - 41 * i);
                recorder.TakeReadings(plan.run, host.m_value, input1, input2, now);
                now += 200ms;
            }
        } voided, missing;
        for (Side* side : {&voided, &missing}) {
            side->recorder.StartRun(mode);
            side->host.m_chart.ShowRun(side->recorder.Data());
        }
        constexpr int kVoided = 4;
        for (int i = 0; i < 8; ++i) {
            voided.Tick(i, false);
            missing.Tick(i, i == kVoided);
            if (i == kVoided + 1) {
                voided.recorder.VoidReadings(voided.recorder.Run(), kVoided);
                voided.host.m_chart.LiveCurveRevised();
            }
        }
        const auto& a = voided.recorder.Data().points;
        const auto& b = missing.recorder.Data().points;
        ASSERT_EQ(a.size(), b.size());
        for (std::size_t i = 0; i < a.size(); ++i) {
            EXPECT_EQ(a[i].raw1, b[i].raw1) << i;
            EXPECT_EQ(a[i].raw2, b[i].raw2) << i;
            EXPECT_EQ(a[i].x, b[i].x) << i;
            EXPECT_EQ(a[i].y, b[i].y) << i;
            EXPECT_EQ(a[i].timeS, b[i].timeS) << i;
        }
        const auto& drawn = voided.host.m_chart.Items();
        const auto& expected = missing.host.m_chart.Items();
        ASSERT_EQ(drawn.size(), expected.size());
        for (std::size_t i = 0; i < drawn.size(); ++i) {
            EXPECT_EQ(drawn[i].kind, expected[i].kind) << i;
            EXPECT_EQ(drawn[i].from, expected[i].from) << i;
            EXPECT_EQ(drawn[i].to, expected[i].to) << i;
            EXPECT_EQ(drawn[i].text, expected[i].text) << i;
        }
        // Another run's tick, or one past the data, changes nothing.
        const std::size_t items = drawn.size();
        voided.recorder.VoidReadings(voided.recorder.Run() + 1, 2);
        voided.recorder.VoidReadings(voided.recorder.Run(), 99);
        voided.host.m_chart.LiveCurveRevised();
        EXPECT_TRUE(voided.recorder.Data().points[2].Real());
        EXPECT_EQ(voided.host.m_chart.Items().size(), items);
    }
}

// The last tick of a run is found corrupted only by the tick after it, when the run has ended
// and been handed on: the run is handed on again as it now is, and a chart that shows another
// frame by then is left alone.
TEST_F(RecorderTest, ATickVoidedAfterItsRunEndedRevisesTheRun) {
    Start(RunKind::OutputSweep);
    const std::uint64_t run = m_recorder.Run();
    for (int i = 0; i <= kLastStep; ++i) {
        TickWith(Reading::Of(500), Reading::Of(300));
    }
    ASSERT_EQ(m_recorder.Mode(), std::nullopt);
    ASSERT_EQ(m_host.m_ended.size(), 1u);
    EXPECT_TRUE(m_host.m_revised.empty());
    const std::size_t last = m_recorder.Data().points.size() - 1;
    const std::size_t items = m_host.m_chart.Items().size();

    m_host.m_chart.ShowFrame(RunKind::Current);
    const std::size_t otherFrame = m_host.m_chart.Items().size();
    Void(run, last);
    ASSERT_EQ(m_host.m_revised.size(), 1u);
    EXPECT_FALSE(m_host.m_revised.front().points[last].Real());
    EXPECT_EQ(m_host.m_revised.front().started, m_host.m_ended.front().started);
    EXPECT_EQ(m_host.m_chart.Items().size(), otherFrame) << "drawn on a frame of another run";
    EXPECT_LT(otherFrame, items);

    Void(run, last);
    EXPECT_EQ(m_host.m_revised.size(), 1u) << "nothing more to void";

    // A run replaced by the next one ends too; its tick voided later is that run's, not the new.
    Start(RunKind::TimeRecord);
    const std::uint64_t replaced = m_recorder.Run();
    for (int i = 0; i < 3; ++i) {
        TickWith(Reading::Of(500), Reading::Of(300));
    }
    Start(RunKind::Current);
    TickWith(Reading::Of(500), Reading::Of(300));
    const std::size_t newRun = m_host.m_chart.Items().size();
    ASSERT_EQ(m_host.m_ended.size(), 2u);
    Void(replaced, 2);
    ASSERT_EQ(m_host.m_revised.size(), 2u);
    EXPECT_EQ(m_host.m_revised.back().started, m_host.m_ended.back().started);
    EXPECT_EQ(m_host.m_revised.back().kind, RunKind::TimeRecord);
    EXPECT_FALSE(m_host.m_revised.back().points[2].Real());
    EXPECT_TRUE(m_host.m_revised.back().points[1].Real());
    EXPECT_TRUE(m_recorder.Data().points[0].Real());
    EXPECT_EQ(m_host.m_chart.Items().size(), newRun);
    Void(run, 0);
    EXPECT_EQ(m_host.m_revised.size(), 2u) << "a run older than the last is gone";
}

TEST_F(RecorderTest, StopLeavesTheCurveAndZeroesTheOutput) {
    Start(RunKind::OutputSweep);
    for (int i = 0; i < 4; ++i) {
        Tick(100, 0);
    }
    const auto curve = CurveItems();
    m_recorder.StopRun();
    EXPECT_EQ(m_recorder.Mode(), std::nullopt);
    EXPECT_EQ(m_host.m_value, 0);
    EXPECT_EQ(m_host.m_intervals, std::vector{kAfterStopInterval});
    EXPECT_EQ(CurveItems().size(), curve.size());
    Tick(100, 0);
    EXPECT_EQ(CurveItems().size(), curve.size());
    EXPECT_EQ(m_host.m_value, 0) << "an idle tick leaves the output alone";
}

TEST_F(RecorderTest, SecondRunWithoutStopStartsOnTheAxisAgain) {
    for (const RunKind mode : {RunKind::OutputSweep, RunKind::TimeRecord}) {
        SCOPED_TRACE(static_cast<int>(mode));
        Start(mode);
        for (int i = 0; i < 3; ++i) {
            Tick(600, 0);
        }
        Start(mode);
        EXPECT_EQ(m_host.m_chart.Items().size(), kFrameItems) << "a new frame erases the curve";
        Tick(600, 0);
        EXPECT_EQ(CurveItems().front().from, QPointF(50, 270));
    }
}

// A tick asked for by one run and answered after another began is no point of the new run.
TEST_F(RecorderTest, ReadingsOfAnotherRunAreNoPoint) {
    Start(RunKind::OutputSweep);
    for (int i = 0; i < 10; ++i) {
        Tick(100, 0);
    }
    const TickPlan old = m_recorder.PlanTick();
    EXPECT_EQ(m_host.m_value, 10);
    Start(RunKind::Transfer);
    m_recorder.TakeReadings(old.run, 10, Reading::Of(307), Reading::Of(819), m_now);
    EXPECT_TRUE(CurveItems().empty());
    EXPECT_TRUE(m_recorder.Data().points.empty());
    EXPECT_EQ(m_recorder.Step(), 0);

    Tick(300, 800);
    ASSERT_EQ(CurveItems().size(), 1u);
    EXPECT_EQ(CurveItems()[0].from, QPointF(50 + 150, 70));
    EXPECT_EQ(m_host.m_value, 0) << "measured at the new run's own first output";

    const TickPlan beforeStop = m_recorder.PlanTick();
    m_recorder.StopRun();
    m_recorder.TakeReadings(beforeStop.run, 1, Reading::Of(307), Reading::Of(819), m_now);
    EXPECT_EQ(CurveItems().size(), 1u);
    EXPECT_EQ(m_recorder.Data().points.size(), 1u) << "Stop keeps what was recorded";
}

TEST_F(RecorderTest, AMissingReadingIsNoPointAndLeavesAGap) {
    const struct {
        RunKind mode;
        Reading input1;
        Reading input2;
    } rows[] = {
        {RunKind::OutputSweep, kNoReply, Reading::Of(100)},
        {RunKind::Current, Reading::Missing(ReadFault::Invalid), Reading::Of(100)},
        {RunKind::Transfer, Reading::Of(100), kNoReply},
        {RunKind::TimeRecord, kNoReply, Reading::Of(100)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.mode));
        Start(row.mode);
        Tick(300, 300);
        Tick(300, 300);
        TickWith(row.input1, row.input2);
        EXPECT_EQ(CurveItems().size(), 2u) << "the missing tick draws nothing";
        Tick(600, 600);
        ASSERT_EQ(CurveItems().size(), 3u);
        EXPECT_EQ(CurveItems()[2].from, CurveItems()[2].to)
            << "the curve resumes with a single point";
        EXPECT_NE(CurveItems()[2].from, CurveItems()[1].to);
        Tick(600, 600);
        EXPECT_EQ(CurveItems()[3].from, CurveItems()[2].to) << "and goes on from there";

        const auto& points = m_recorder.Data().points;
        ASSERT_EQ(points.size(), 5u);
        EXPECT_FALSE(points[2].Real());
        EXPECT_FALSE(points[2].y);
        EXPECT_EQ(points[2].raw1, row.input1.raw);
        EXPECT_EQ(points[2].raw2, row.input2.raw);
        EXPECT_TRUE(points[3].Real());
    }
    EXPECT_EQ(m_recorder.Step(), 0) << "the time recording has no steps";
}

// The time axis is time: a slow interface stretches the ticks, not the axis.
TEST_F(RecorderTest, TimeRecordingPlacesEachPointAtItsTime) {
    Start(RunKind::TimeRecord);
    int ticks = 0;
    while (m_recorder.Mode() == RunKind::TimeRecord && ticks < 1000) {
        Tick(200, 0, 700ms);
        ++ticks;
    }
    const auto curve = CurveItems();
    // Points at 0, 0.7, ..., 49.7 s; the tick at 50.4 s ends the run without a point.
    ASSERT_EQ(curve.size(), 72u);
    EXPECT_EQ(ticks, 73);
    EXPECT_NEAR(curve[1].to.x(), 50 + 7, 1e-9);
    EXPECT_NEAR(curve.back().to.x(), 50 + 497, 1e-9);
    const auto& points = m_recorder.Data().points;
    ASSERT_EQ(points.size(), 72u);
    EXPECT_NEAR(points.back().timeS, 49.7, 1e-9);
    EXPECT_NEAR(*points.back().x, 49.7, 1e-9);
}

TEST_F(RecorderTest, RunDataHoldsEveryTickInTheAxesUnits) {
    EXPECT_FALSE(m_recorder.HasRun());
    Start(RunKind::Current);
    EXPECT_TRUE(m_recorder.HasRun());
    for (int i = 0; i < 256; ++i) {
        TickWith(Reading::Of(i * 2), Reading::Of(1023 - i * 2), 105ms);
    }
    EXPECT_EQ(m_recorder.Mode(), std::nullopt);
    const Curve& data = m_recorder.Data();
    EXPECT_EQ(data.kind, RunKind::Current);
    ASSERT_EQ(data.points.size(), 256u);
    const CurvePoint& last = data.points.back();
    EXPECT_EQ(last.output, 255);
    EXPECT_EQ(last.raw1, 510);
    EXPECT_EQ(last.raw2, 513);
    EXPECT_DOUBLE_EQ(last.timeS, 255 * 0.105);
    EXPECT_DOUBLE_EQ(*last.x, 510 * 5.0 / 1023);
    EXPECT_DOUBLE_EQ(*last.y, 5.0 - 510 * 5.0 / 1023) << "milliamperes through 1 kOhm";

    Start(RunKind::OutputSweep);
    EXPECT_TRUE(m_recorder.Data().points.empty()) << "a new run starts new data";
}

}  // namespace
}  // namespace dravosta::test

namespace dravosta::test {
namespace {

// However a run ends, the window hears of it once, with the curve as it was recorded.
TEST_F(RecorderTest, EveryRunThatEndsIsReportedOnce) {
    enum class End { BySweeping, ByTime, ByStop, ByLostPort, ByNextRun };
    const struct {
        const char* name;
        RunKind kind;
        End end;
        std::size_t points;
    } rows[] = {
        {"a sweep to its end", RunKind::Current, End::BySweeping, 256},
        {"a time recording to its end", RunKind::TimeRecord, End::ByTime, 251},
        {"stop", RunKind::Transfer, End::ByStop, 3},
        {"a lost port", RunKind::OutputSweep, End::ByLostPort, 3},
        {"a new run", RunKind::Current, End::ByNextRun, 3},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        m_host.m_ended.clear();
        Start(row.kind);
        const std::size_t ticks = row.end == End::BySweeping ? 256
                                  : row.end == End::ByTime   ? 251
                                                             : 3;
        for (std::size_t i = 0; i < ticks; ++i) {
            Tick(100, 100);
        }
        switch (row.end) {
            case End::BySweeping:
            case End::ByTime:
                break;
            case End::ByStop:
                m_recorder.StopRun();
                break;
            case End::ByLostPort:
                m_recorder.EndRun();
                break;
            case End::ByNextRun:
                Start(RunKind::OutputSweep);
                break;
        }
        ASSERT_EQ(m_host.m_ended.size(), 1u);
        EXPECT_EQ(m_host.m_ended[0].kind, row.kind);
        EXPECT_EQ(m_host.m_ended[0].points.size(), row.points);
        // Ending what has already ended tells nothing more; the Stop ends the new run.
        m_recorder.StopRun();
        m_recorder.EndRun();
        EXPECT_EQ(m_host.m_ended.size(), row.end == End::ByNextRun ? 2u : 1u);
    }
}

}  // namespace
}  // namespace dravosta::test
