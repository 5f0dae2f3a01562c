// SPDX-License-Identifier: GPL-3.0-or-later
// A logout in the middle of a run: the window, on the virtual interface, gets a real SIGTERM
// while a sweep goes on, in a process of its own, and the part recorded so far is in the history
// it leaves behind.
#include "panel/quit_signals.h"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <cstdlib>
#include <optional>
#include <string>

#include "panel/main_window.h"
#include "recorder/curve_store.h"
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

// Runs in the death test's own process, and never returns.
[[noreturn]] void SweepUntilSigterm(const QString& folder) {
    CatchQuitSignals();
    SimPort com2(2);
    RecordingLink link;
    auto* window = new MainWindow(link, nullptr, folder);
    new QuitSignals(window);
    window->Load();
    window->show();
    window->findChild<QPushButton*>("Command1")->click();
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [window, &watch] {
        if (window->recorder().Data().points.size() >= kPointsBeforeTheSignal) {
            watch.stop();
            ::kill(::getpid(), SIGTERM);
        }
    });
    watch.start(10ms);
    const int status = QApplication::exec();
    // Still running after the signal, the window would be no run cut short.
    std::_Exit(status == 0 && !window->isVisible() && window->recorder().Data().points.size() < 256
                   ? 0
                   : 3);
}

TEST(QuitSignals, SigtermMidRunPutsThePartRecordedSoFarInTheHistory) {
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
    EXPECT_EXIT(SweepUntilSigterm(QString::fromStdString(folder)), ::testing::ExitedWithCode(0),
                "");
    ::unsetenv(kFolderVariable);

    CurveStore store(QString::fromStdString(folder));
    EXPECT_EQ(store.Load().join("; ").toStdString(), "");
    ASSERT_EQ(store.History().size(), 1u);
    const Curve& run = store.History()[0].curve;
    EXPECT_EQ(run.kind, RunKind::OutputSweep);
    EXPECT_GE(run.points.size(), kPointsBeforeTheSignal);
    EXPECT_LT(run.points.size(), 256u);
}

}  // namespace
}  // namespace dravosta::test
