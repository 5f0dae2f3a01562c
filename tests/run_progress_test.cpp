// SPDX-License-Identifier: GPL-3.0-or-later
// What the status line says about a recording, as text and in the real window, and the output
// typed as millivolts.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include "panel/live_readings.h"
#include "panel/main_window.h"
#include "session/run_progress.h"
#include "tests/support/sim_port.h"
#include "tests/support/window_driver.h"

namespace dravosta::test {
namespace {

using namespace std::chrono_literals;

TEST(RunProgress, SaysHowFarTheRunHasGotAndWhatItLeft) {
    const struct {
        RunProgress progress;
        const char* text;
    } rows[] = {
        {{std::nullopt, 0, 0.0, RunEnd::Running, 0}, ""},
        // Before two ticks have come, the time left is at the nominal pace of 0.106 s a step.
        {{RunKind::OutputSweep, 0, 0.0, RunEnd::Running, 0},
         "x = PWM, y = ADC2: step 0 of 256, 28 s left"},
        // 16 readings a point add 15 exchanges of 7 ms to each step.
        {{RunKind::OutputSweep, 0, 0.0, RunEnd::Running, 0, 16},
         "x = PWM, y = ADC2: step 0 of 256, 55 s left"},
        // 127 steps in 12.7 s: 128 more at 0.1 s.
        {{RunKind::OutputSweep, 128, 12.7, RunEnd::Running, 0},
         "x = PWM, y = ADC2: step 128 of 256, 13 s left"},
        {{RunKind::Transfer, 255, 25.4, RunEnd::Running, 0},
         "x = ADC2, y = ADC3: step 255 of 256, 1 s left"},
        {{RunKind::Current, 256, 25.5, RunEnd::Finished, 255},
         "x = ADC2, y = PWM-ADC2: done, output left at 5000 mV"},
        {{RunKind::TimeRecord, 116, 23.4, RunEnd::Running, 128}, "x = 0...50s: 23 s of 50 s"},
        {{RunKind::TimeRecord, 251, 50.0, RunEnd::Finished, 128},
         "x = 0...50s: done, output left at 2509 mV"},
        {{RunKind::OutputSweep, 12, 1.2, RunEnd::Stopped, 0},
         "x = PWM, y = ADC2: stopped at step 12 of 256, output left at 0 mV"},
        {{RunKind::TimeRecord, 20, 3.9, RunEnd::Stopped, 0},
         "x = 0...50s: stopped at 3 s, output left at 0 mV"},
        {{RunKind::OutputSweep, 6, 0.5, RunEnd::PortLost, 5},
         "x = PWM, y = ADC2: ended at step 6 of 256, the port was lost"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(ProgressText(row.progress), QString::fromUtf8(row.text)) << row.text;
    }
}

TEST(OutputTyped, TheNearestStepToTheMillivolts) {
    const struct {
        const char* text;
        std::optional<int> value;
    } rows[] = {{"0", 0},
                {"19.6", 1},
                {" 2500 mV", 128},
                {"2509mV", 128},
                {"5000", 255},
                {"9000", 255},
                {"-40", 0},
                {"9.7", 0},
                {"", std::nullopt},
                {"abc", std::nullopt},
                {"12 V", std::nullopt},
                {"nan", std::nullopt}};
    for (const auto& row : rows) {
        EXPECT_EQ(OutputValueForText(QString::fromUtf8(row.text), QLocale::c()), row.value)
            << row.text;
    }
    EXPECT_EQ(OutputValueForText(QStringLiteral("19,6"), QLocale(QLocale::German)), 1);
}

class ProgressWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_window = std::make_unique<MainWindow>(m_link);
        m_window->Load();
        ASSERT_TRUE(
            RunEventsUntil([&] { return Link().endsWith(QLatin1String("connected")); }, 10s));
    }
    template <typename Widget>
    Widget* Find(const char* name) {
        return m_window->findChild<Widget*>(QLatin1String(name));
    }
    QString Link() { return Find<QLabel>("StatusLine")->text(); }
    QString Run() { return Find<QLabel>("RunStatus")->text(); }

    SimPort m_com2{2, sim::Options{.circuit = sim::Circuit::Resistor}};
    RecordingLink m_link;
    MessageBoxWatcher m_boxes;
    std::unique_ptr<MainWindow> m_window;
};

TEST_F(ProgressWindowTest, TheStatusLineFollowsASweepBesideTheLinkState) {
    EXPECT_EQ(Run(), QString());
    auto* transfer = Find<QPushButton>("Command4");
    EXPECT_EQ(transfer->text(), QLatin1String("x = ADC2, y = ADC3"));
    transfer->click();
    ASSERT_TRUE(RunEventsUntil([&] { return m_window->recorder().Step() >= 3; }, 10s));
    // The line and the recorder move on together, tick by tick.
    const auto ticks = m_window->recorder().Data().points.size();
    EXPECT_TRUE(Run().startsWith(QStringLiteral("x = ADC2, y = ADC3: step %1 of 256, ").arg(ticks)))
        << Run().toStdString();
    EXPECT_TRUE(Run().endsWith(QLatin1String(" s left"))) << Run().toStdString();
    EXPECT_TRUE(Link().endsWith(QLatin1String("connected"))) << "the link keeps its own words";

    Find<QPushButton>("Command2")->click();
    EXPECT_TRUE(Run().startsWith(QLatin1String("x = ADC2, y = ADC3: stopped at step ")))
        << Run().toStdString();
    EXPECT_TRUE(Run().endsWith(QLatin1String(", output left at 0 mV"))) << Run().toStdString();
}

TEST_F(ProgressWindowTest, MillivoltsTypedIntoTheOutputBoxSetTheNearestStep) {
    auto* text6 = Find<QLineEdit>("Text6");
    auto* scroll = Find<QScrollBar>("HScroll1");
    EXPECT_FALSE(text6->isReadOnly());
    const struct {
        const char* typed;
        int value;
        const char* shown;
    } rows[] = {{"2500", 128, " 2509 mV"}, {"oops", 128, " 2509 mV"}, {"19.6 mV", 1, " 19 mV"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.typed);
        text6->setFocus();
        text6->selectAll();
        QTest::keyClicks(text6, QString::fromUtf8(row.typed));
        QTest::keyClick(text6, Qt::Key_Return);
        EXPECT_EQ(scroll->value(), row.value);
        EXPECT_EQ(text6->text(), QLatin1String(row.shown));
        EXPECT_TRUE(RunEventsUntil([&] { return m_com2->Output() == row.value; }, 10s));
    }
}

}  // namespace
}  // namespace dravosta::test
