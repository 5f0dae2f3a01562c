// SPDX-License-Identifier: GPL-3.0-or-later
// A sweep over part of the range, the current run's limit, and the run's words once the run is
// over: the session with an interface in memory, whole runs in milliseconds.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>
#include <functional>
#include <numeric>
#include <vector>

#include "session/run_progress.h"
#include "session/session.h"
#include "tests/support/fake_link.h"
#include "tests/support/window_driver.h"
#include "views/axes_transform.h"

namespace dravosta::test {
namespace {

using namespace std::chrono_literals;

constexpr int kSpeedUp = 100;

class SweepLimitsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_folder.isValid());
        m_session.SpeedUp(kSpeedUp);
        QObject::connect(&m_session, &Session::ProgressChanged,
                         [this](const RunProgress& progress) { m_progress.push_back(progress); });
        m_session.ChoosePort(2);
        ASSERT_TRUE(RunEventsUntil(
            [this] { return m_session.Status().state == LinkState::Answering; }, 5s));
    }

    bool RunToTheEnd(RunKind kind) {
        m_progress.clear();
        m_sentBefore = m_link.Sent().size();
        m_session.StartRun(kind);
        return RunEventsUntil(
            [this] { return !m_progress.empty() && m_progress.back().end != RunEnd::Running; },
            10s);
    }
    const Curve& Data() const { return m_session.recorder().Data(); }
    // The outputs sent with SetPwm since the latest run started, in order.
    std::vector<int> Outputs() const {
        const std::vector<int> sent = m_link.Sent();
        std::vector<int> outputs;
        for (std::size_t i = m_sentBefore; i + 1 < sent.size(); ++i) {
            if (sent[i] == kCommandSetPwm) {
                outputs.push_back(sent[++i]);
            }
        }
        return outputs;
    }

    QTemporaryDir m_folder;
    FakeLink m_link{sim::Circuit::Led};
    Session m_session{m_link, m_folder.path()};
    std::vector<RunProgress> m_progress;
    std::size_t m_sentBefore = 0;
};

TEST(SweepLimits, AreMadeSound) {
    const struct {
        SweepLimits wanted;
        SweepLimits sound;
    } rows[] = {
        {{}, {}},
        {{-5, 300, std::nullopt}, {0, kLastStep, std::nullopt}},
        {{200, 50, 2.0}, {50, 200, 2.0}},
        {{0, kLastStep, 4.9}, {0, kLastStep, 4.9}},
        {{0, kLastStep, 5.0}, {0, kLastStep, std::nullopt}},
        {{0, kLastStep, 0.0}, {0, kLastStep, std::nullopt}},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(LimitedSweep(row.wanted), row.sound);
    }
}

TEST_F(SweepLimitsTest, APartialSweepTakesItsStepsOnceEachAndSaysItsRange) {
    m_session.SetSweepLimits({50, 60, std::nullopt});
    ASSERT_TRUE(RunToTheEnd(RunKind::OutputSweep));
    ASSERT_EQ(Data().points.size(), 11U);
    EXPECT_EQ(Data().points.front().output, 50);
    EXPECT_EQ(Data().points.back().output, 60);
    EXPECT_EQ(m_progress.back().end, RunEnd::Finished);
    std::vector<int> steps(11);
    std::iota(steps.begin(), steps.end(), 50);
    EXPECT_EQ(Outputs(), steps) << "from the first step to the last, each once";
    EXPECT_EQ(ProgressText(m_progress.back(), m_session.recorder().RunLimits()),
              QStringLiteral("x = PWM, y = ADC2, 980 to 1176 mV: done, output left at 1176 mV"));
    // A partial curve begins at its first point, not on the axis at 0 V.
    const std::vector<ChartSegment> segments = StandardSegments(Data());
    ASSERT_FALSE(segments.empty());
    EXPECT_EQ(segments.front().from, segments.front().to);
}

TEST_F(SweepLimitsTest, TheCurrentRunEndsAtItsLimitWithTheOutputAtZero) {
    m_session.SetSweepLimits({0, kLastStep, 2.0});
    ASSERT_TRUE(RunToTheEnd(RunKind::Current));
    ASSERT_FALSE(Data().points.empty());
    const CurvePoint& last = Data().points.back();
    ASSERT_TRUE(last.y.has_value());
    EXPECT_GE(*last.y, 2.0) << "the point that reached it is kept";
    for (std::size_t i = 0; i + 1 < Data().points.size(); ++i) {
        ASSERT_LT(Data().points[i].y.value_or(0.0), 2.0) << "no point before it reached it";
    }
    EXPECT_LT(last.output, kLastStep);
    EXPECT_EQ(m_progress.back().end, RunEnd::AtLimit);
    EXPECT_EQ(m_progress.back().output, 0);
    EXPECT_TRUE(RunEventsUntil([this] { return m_link.Output() == 0; }, 10s));
    // The part never saw a step past the one that reached the limit.
    const std::vector<int> outputs = Outputs();
    ASSERT_GE(outputs.size(), 2U);
    EXPECT_EQ(outputs.back(), 0);
    EXPECT_EQ(*std::max_element(outputs.begin(), outputs.end()), last.output);
    EXPECT_TRUE(ProgressText(m_progress.back(), m_session.recorder().RunLimits())
                    .startsWith(QStringLiteral("x = ADC2, y = PWM-ADC2, stop at 2.0 mA: the "
                                               "current reached the limit at step ")));

    // Other runs sweep the whole range: the limit is the current run's.
    ASSERT_TRUE(RunToTheEnd(RunKind::Transfer));
    EXPECT_EQ(Data().points.size(), 256U);
    EXPECT_EQ(m_progress.back().end, RunEnd::Finished);
}

TEST_F(SweepLimitsTest, TheRunsWordsGoWhenTheOutputChangesOrThePortOpensAgain) {
    const struct {
        const char* what;
        std::function<void(Session&)> act;
    } rows[] = {
        {"the output moved", [](Session& session) { session.SetOutput(10); }},
        {"the port opened again", [](Session& session) { session.ChoosePort(2); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        m_session.SetSweepLimits({250, kLastStep, std::nullopt});
        ASSERT_TRUE(RunToTheEnd(RunKind::OutputSweep));
        ASSERT_FALSE(ProgressText(m_session.Progress()).isEmpty());
        row.act(m_session);
        EXPECT_EQ(m_session.Progress().mode, std::nullopt);
        EXPECT_EQ(ProgressText(m_session.Progress()), QString());
        EXPECT_EQ(m_progress.back().mode, std::nullopt) << "and the window was told";
        ASSERT_TRUE(RunEventsUntil(
            [this] { return m_session.Status().state == LinkState::Answering; }, 5s));
    }
}

}  // namespace
}  // namespace dravosta::test
