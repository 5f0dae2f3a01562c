// SPDX-License-Identifier: GPL-3.0-or-later
// The family in the window, on the real serial path: offered only once the board on the port
// has said it has a second output, and never a byte of it to any other board.
#include <gtest/gtest.h>

#include <QAction>
#include <QPushButton>
#include <memory>
#include <vector>

#include "device/protocol_v2.h"
#include "panel/main_window.h"
#include "tavrix/tavrix.h"
#include "tests/support/sim_port.h"
#include "tests/support/window_driver.h"

namespace dravosta::test {
namespace {

using namespace std::chrono_literals;

// What the board on COM2 says of itself, asked through a link of the test's own before the
// window opens the port.
std::optional<BoardIdentity> IdentifyOnCom2() {
    Link& link = DefaultLink();
    EXPECT_NE(link.Open("COM2:9600,N,8,1"), 0);
    link.SetTimeout(kReadTimeoutMs);
    SendStartSequence(link);
    const std::optional<BoardIdentity> board = IdentifyBoard(link);
    link.Close();
    return board;
}

// Whether 80 ever went out as a command: a value byte after 81 or 80 is skipped with it.
bool SentSecondOutput(const std::vector<std::uint8_t>& received) {
    for (std::size_t i = 0; i < received.size(); ++i) {
        if (received[i] == kCommandSetPwm) {
            ++i;
        } else if (received[i] == kCommandSetOutput2) {
            return true;
        }
    }
    return false;
}

struct BoardRow {
    sim::Board board;
    bool offered;
};

class FamilyWindowTest : public ::testing::TestWithParam<BoardRow> {};

TEST_P(FamilyWindowTest, OfferedOnlyWithASecondOutput) {
    const BoardRow row = GetParam();
    SimPort port(2, sim::Options{.circuit = sim::Circuit::NpnFamily, .board = row.board});
    const std::optional<BoardIdentity> board = IdentifyOnCom2();
    port->ClearLog();
    TavrixLink link;
    auto window = std::make_unique<MainWindow>(link);
    auto* family = window->findChild<QAction*>(QStringLiteral("FamilyAction"));
    ASSERT_NE(family, nullptr);
    EXPECT_FALSE(family->isEnabled()) << "nothing is offered before the board is known";
    EXPECT_TRUE(family->toolTip().contains(QStringLiteral("ATmega328P")));
    EXPECT_TRUE(family->text().contains(QStringLiteral("ATmega328P")));
    window->Load();
    ASSERT_TRUE(
        RunEventsUntil([&] { return window->linkStatus().state == LinkState::Answering; }, 10s));
    // The window finds the board out by itself.
    ASSERT_TRUE(RunEventsUntil([&] { return window->session().Board() == board; }, 10s));
    EXPECT_EQ(family->isEnabled(), row.offered);
    EXPECT_EQ(family->text() == QStringLiteral("Family: I_C over U_CE"), row.offered);
    family->trigger();
    EXPECT_EQ(window->recorder().Mode() == RunKind::Family, row.offered);
    if (row.offered) {
        EXPECT_TRUE(RunEventsUntil([&] { return port->Output2() == 51; }, 10s));
        window->findChild<QPushButton*>(QStringLiteral("Command2"))->click();
        EXPECT_TRUE(RunEventsUntil([&] { return port->Output2() == 0; }, 10s))
            << "Stop sets the second output to 0 too";
    } else {
        // A stretch of another sweep and its Stop: still no 80.
        window->findChild<QPushButton*>(QStringLiteral("Command3"))->click();
        EXPECT_TRUE(
            RunEventsUntil([&] { return window->recorder().Data().points.size() >= 20; }, 20s));
        window->findChild<QPushButton*>(QStringLiteral("Command2"))->click();
        // A few ticks after Stop, which would have followed an 80 it sent.
        ASSERT_TRUE(
            RunEventsUntilReceived(port.sim(), {56, 56, 56}, 10s, port->ReceivedBytes().size()));
        EXPECT_FALSE(SentSecondOutput(port->ReceivedBytes()));
    }
    window.reset();
}

INSTANTIATE_TEST_SUITE_P(Boards, FamilyWindowTest,
                         ::testing::Values(BoardRow{sim::Board::Original, false},
                                           BoardRow{sim::Board::V2Attiny85, false},
                                           BoardRow{sim::Board::V2Atmega328p, true}));

}  // namespace
}  // namespace dravosta::test
