// SPDX-License-Identifier: GPL-3.0-or-later
// The figures of a curve recorded in the real window, over the real serial path, from the
// virtual interface's red LED: what the model gives, and the very same once saved and read back.
#include <gtest/gtest.h>

#include <QPushButton>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>

#include "panel/command_line.h"
#include "panel/figures_row.h"
#include "panel/main_window.h"
#include "recorder/figures.h"
#include "recorder/recorder.h"
#include "recorder/run_export.h"
#include "recorder/run_import.h"
#include "sim/circuits.h"
#include "tests/support/sim_port.h"
#include "tests/support/window_driver.h"

namespace dravosta::test {
namespace {

using namespace std::chrono_literals;

TEST(FiguresWindowTest, ARecordedLedCurveGivesTheModelsFiguresAlsoOnceSaved) {
    RecordingLink link;
    MessageBoxWatcher boxes;
    SimPort com2(2, sim::Options{.circuit = sim::Circuit::Led});
    MainWindow window(link);
    window.Load();
    window.findChild<QPushButton*>(QStringLiteral("Command3"))->click();
    // A sweep is 256 ticks of a little over 100 ms.
    ASSERT_TRUE(RunEventsUntil([&] { return window.recorder().Mode() == std::nullopt; }, 60s));
    const Curve& recorded = window.recorder().Data();
    ASSERT_EQ(recorded.kind, RunKind::Current);

    const std::vector<Figure> figures = CurveFigures(recorded);
    ASSERT_EQ(figures.size(), 5u);
    constexpr double kStepV = 5.0 / 1023.0;
    const double expected[] = {sim::LedForwardMv(0.1) / 1000.0, sim::LedForwardMv(1.0) / 1000.0,
                               sim::LedForwardMv(2.0) / 1000.0};
    for (std::size_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(figures[i].value) << figures[i].name;
        EXPECT_NEAR(*figures[i].value, expected[i], kStepV) << figures[i].name;
    }
    const double dynamic = (sim::LedForwardMv(1.0001) - sim::LedForwardMv(0.9999)) / 0.0002;
    ASSERT_TRUE(figures[3].value);
    EXPECT_NEAR(*figures[3].value, dynamic, 0.06 * dynamic);
    EXPECT_FALSE(figures[4].value) << "an LED is no resistor";

    const CurveFile saved = ParseCurveCsv(CurveCsv(recorded));
    ASSERT_TRUE(saved.Ok()) << saved.error.toStdString();
    // The same numbers from the file as in the window, to the last printed digit: the figures
    // row, and what --figures prints.
    const std::vector<Figure> again = CurveFigures(saved.curve);
    ASSERT_EQ(again.size(), figures.size());
    for (std::size_t i = 0; i < figures.size(); ++i) {
        EXPECT_EQ(again[i].value, figures[i].value) << figures[i].name;
        EXPECT_EQ(again[i].uncertainty, figures[i].uncertainty) << figures[i].name;
    }
    const auto* row = window.findChild<FiguresRow*>();
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->Figures(), FiguresCaption(saved.curve, QLocale()));
    EXPECT_TRUE(row->Figures().contains(QStringLiteral(" ± "))) << row->Figures().toStdString();
    EXPECT_EQ(FiguresTable(saved.curve), FiguresTable(recorded));
    EXPECT_TRUE(boxes.Seen().empty());
}

}  // namespace
}  // namespace dravosta::test
