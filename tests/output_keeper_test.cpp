// SPDX-License-Identifier: GPL-3.0-or-later
// When the output is sent again: after a tick with no reply at all, at the first tick that
// brings a reading, and never on a line that keeps answering.
#include "device/output_keeper.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QScrollBar>
#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

#include "panel/main_window.h"
#include "tests/support/sim_port.h"
#include "tests/support/window_driver.h"

namespace dravosta::test {
namespace {

using namespace std::chrono_literals;

const Reading kSome = Reading::Of(500);
const Reading kNoReply = Reading::Missing(ReadFault::NoReply);
const Reading kInvalid = Reading::Missing(ReadFault::Invalid);
const Reading kLost = Reading::Missing(ReadFault::Lost);
const Reading kWithdrawn = Reading::Missing(ReadFault::Withdrawn);

struct Tick {
    InputReadings readings;
    std::optional<int> resent;
};

struct Case {
    const char* name;
    std::optional<int> output;  // sent before the ticks
    std::vector<Tick> ticks;
};

const Case kCases[] = {
    {"a working line", 40, {{{kSome, kSome}, {}}, {{kSome, kSome}, {}}}},
    {"back after silence",
     40,
     {{{kSome, kSome}, {}},
      {{kNoReply, kNoReply}, {}},
      {{kNoReply, kNoReply}, {}},
      {{kSome, kSome}, 40},
      {{kSome, kSome}, {}}}},
    // The tick on which the board came back, its first command lost and the second answered.
    {"back through a half tick",
     7,
     {{{kNoReply, kNoReply}, {}}, {{kNoReply, kInvalid}, {}}, {{kSome, kSome}, 7}}},
    {"one reading is enough", 9, {{{kNoReply, kNoReply}, {}}, {{kNoReply, kSome}, 9}}},
    // A reply byte lost on the way looks the same; sending the output again does no harm.
    {"a lost reply byte", 40, {{{kNoReply, kInvalid}, {}}, {{kSome, kSome}, 40}}},
    {"input 2 alone unanswered is no silence", 40, {{{kSome, kNoReply}, {}}, {{kSome, kSome}, {}}}},
    {"stray bytes are no silence", 40, {{{kInvalid, kInvalid}, {}}, {{kSome, kSome}, {}}}},
    {"withdrawn and lost ticks end nothing",
     3,
     {{{kNoReply, kNoReply}, {}},
      {{kWithdrawn, kWithdrawn}, {}},
      {{kLost, kLost}, {}},
      {{kSome, kSome}, 3}}},
    {"nothing sent yet", {}, {{{kNoReply, kNoReply}, {}}, {{kSome, kSome}, {}}}},
};

TEST(OutputKeeper, SendsTheOutputAgainOnlyWhenRepliesComeBackAfterSilence) {
    for (const Case& row : kCases) {
        OutputKeeper keeper;
        if (row.output) {
            keeper.Sent(*row.output);
        }
        for (std::size_t i = 0; i < row.ticks.size(); ++i) {
            EXPECT_EQ(keeper.AfterTick(row.ticks[i].readings), row.ticks[i].resent)
                << row.name << ", tick " << i;
        }
    }
}

TEST(OutputKeeper, TheLatestOutputIsTheOneSentAgain) {
    OutputKeeper keeper;
    keeper.Sent(10);
    EXPECT_EQ(keeper.AfterTick({kNoReply, kNoReply}), std::nullopt);
    keeper.Sent(20);
    EXPECT_EQ(keeper.AfterTick({kSome, kSome}), 20);
}

// The start sequence goes again at the first answer after an open only when the ticks before it
// since the open went unanswered, as with a board deaf in its bootloader.
TEST(OutputKeeper, TheStartSequenceGoesAgainOnlyAfterADeafOpen) {
    const Reading late = Reading::Missing(ReadFault::Late);
    const struct {
        const char* name;
        std::vector<InputReadings> ticks;
        bool startSequence;  // due after the last tick
    } rows[] = {
        {"deaf since the open", {{kNoReply, kNoReply}, {kSome, kSome}}, true},
        {"answered at once, silent later",
         {{kSome, kSome}, {kNoReply, kNoReply}, {kSome, kSome}},
         false},
        {"late replies are no deafness", {{late, late}, {kSome, kSome}}, false},
        {"still deaf", {{kNoReply, kNoReply}, {kNoReply, kNoReply}}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        OutputKeeper keeper;
        keeper.Opened();
        EXPECT_TRUE(keeper.ZeroedByOpen());
        for (const InputReadings& tick : row.ticks) {
            keeper.AfterTick(tick);
        }
        EXPECT_EQ(keeper.TakeStartSequence(), row.startSequence);
        EXPECT_FALSE(keeper.TakeStartSequence()) << "once";
        keeper.Sent(5);
        EXPECT_FALSE(keeper.ZeroedByOpen());
    }
}

// The window against a virtual interface that stops answering and starts again: the output set
// meanwhile reaches the line twice, once when set and once when replies come back.
TEST(OutputKeeperWindow, AnInterfaceThatComesBackGetsTheOutputAgain) {
    SimPort com2(2, sim::Options{.circuit = sim::Circuit::Resistor, .realtime = true});
    RecordingLink link;
    MessageBoxWatcher boxes;
    MainWindow window(link);
    window.Load();
    auto status = [&] { return window.findChild<QLabel*>(QStringLiteral("StatusLine"))->text(); };
    ASSERT_TRUE(RunEventsUntil([&] { return status().endsWith(QLatin1String("connected")); }, 5s));
    com2->SetAnswering(false);
    window.findChild<QScrollBar*>(QStringLiteral("HScroll1"))->setValue(150);
    ASSERT_TRUE(RunEventsUntil([&] { return status().endsWith(QLatin1String("no answer")); }, 5s));
    com2->SetAnswering(true);
    ASSERT_TRUE(RunEventsUntil([&] { return status().endsWith(QLatin1String("connected")); }, 5s));
    // Both sendings of the output and a few ticks after them.
    ASSERT_TRUE(RunEventsUntilReceived(com2.sim(), {64, 150, 64, 150, 56, 56, 56}));

    const auto bytes = com2->ReceivedBytes();
    int pairs = 0;
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
        pairs += bytes[i] == kCommandSetPwm && bytes[i + 1] == 150;
    }
    EXPECT_EQ(pairs, 2);
    EXPECT_EQ(com2->Output(), 150);
}

}  // namespace
}  // namespace dravosta::test
