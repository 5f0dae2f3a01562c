// SPDX-License-Identifier: GPL-3.0-or-later
// A logout in the middle of a run: the window, on the virtual interface, gets a real SIGTERM
// while a sweep or a family goes on, in a process of its own; the part recorded so far is in the
// history it leaves behind, and a family's second output is at 0.
#include "panel/quit_signals.h"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>

#include "panel/main_window.h"
#include "store/curve_store.h"
#include "tests/support/sim_port.h"
#include "tests/support/temp_dir.h"
#include "tests/support/window_driver.h"

namespace dravosta::test {
namespace {

using namespace std::chrono_literals;

// The data folder, made by the test and handed to the process that runs the window, which
// starts this test again from its beginning.
constexpr char kFolderVariable[] = "DRAVOSTA_TEST_SIGTERM_FOLDER";
constexpr std::size_t kPointsBeforeTheSignal = 5;
// Fewer than a whole output sweep, and so fewer than a family.
constexpr std::size_t kSweepPoints = 256;

// A run in the middle of which the signal comes: an output sweep on the original interface, or a
// family on a board with a second output, which must be left at 0.
struct SignalRow {
    const char* name;
    sim::Board board;
    const char* control;  // the button or the action that starts it
    RunKind kind;
};

void PrintTo(const SignalRow& row, std::ostream* os) {
    *os << row.name;
}

// Why the process that got the signal did not end as it should.
enum : int { kStillRunning = 3, kOutputsLeftSet = 4 };

// Runs in the death test's own process, and never returns.
[[noreturn]] void RunUntilSigterm(const SignalRow& row, const QString& folder) {
    CatchQuitSignals();
    SimPort com2(2, sim::Options{.circuit = sim::Circuit::NpnFamily, .board = row.board});
    RecordingLink link;
    auto* window = new MainWindow(link, nullptr, folder);
    new QuitSignals(window);
    window->Load();
    window->show();
    QTimer watch;
    bool started = false;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        QObject* control = window->findChild<QObject*>(QLatin1String(row.control));
        auto* button = qobject_cast<QPushButton*>(control);
        auto* action = qobject_cast<QAction*>(control);
        if (!started && (button ? button->isEnabled() : action && action->isEnabled())) {
            button ? button->click() : action->trigger();
            started = true;
        } else if (started && window->recorder().Data().points.size() >= kPointsBeforeTheSignal) {
            watch.stop();
            ::kill(::getpid(), SIGTERM);
        }
    });
    watch.start(10ms);
    const int status = QApplication::exec();
    // Still running after the signal, the window would be no run cut short.
    const bool cut = status == 0 && !window->isVisible() &&
                     window->recorder().Data().points.size() < kSweepPoints;
    // As main() ends: the window goes, and with it the port.
    delete window;
    const bool zeroed = RunEventsUntil([&] { return com2->Output2() == 0; }, 5s);
    std::_Exit(!cut ? kStillRunning : zeroed && com2->Output() > 0 ? 0 : kOutputsLeftSet);
}

class QuitSignalsTest : public ::testing::TestWithParam<SignalRow> {};

TEST_P(QuitSignalsTest, SigtermMidRunPutsThePartRecordedSoFarInTheHistory) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::optional<TempDir> made;
    std::string folder;
    if (const char* given = std::getenv(kFolderVariable)) {
        folder = given;
    } else {
        made.emplace();
        folder = made->str();
        ::setenv(kFolderVariable, folder.c_str(), 1);
    }
    EXPECT_EXIT(RunUntilSigterm(GetParam(), QString::fromStdString(folder)),
                ::testing::ExitedWithCode(0), "");
    ::unsetenv(kFolderVariable);

    CurveStore store(QString::fromStdString(folder));
    EXPECT_EQ(store.Load().join("; ").toStdString(), "");
    ASSERT_EQ(store.History().size(), 1u);
    const Curve& run = store.History()[0].curve;
    EXPECT_EQ(run.kind, GetParam().kind);
    EXPECT_GE(run.points.size(), kPointsBeforeTheSignal);
    EXPECT_LT(run.points.size(), kSweepPoints);
}

INSTANTIATE_TEST_SUITE_P(Runs, QuitSignalsTest,
                         ::testing::Values(SignalRow{"OutputSweep", sim::Board::Original,
                                                     "Command1", RunKind::OutputSweep},
                                           SignalRow{"Family", sim::Board::V2Atmega328p,
                                                     "FamilyAction", RunKind::Family}),
                         [](const ::testing::TestParamInfo<SignalRow>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace dravosta::test
