// SPDX-License-Identifier: GPL-3.0-or-later
// The acquisition thread on its own: what a withdrawn tick answers, and what a tick that follows
// a withdrawn one reads, against the virtual interface on a pty.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

#include "device/acquisition.h"
#include "tests/support/sim_port.h"
#include "tests/support/window_driver.h"

namespace dravosta::test {
namespace {

using namespace std::chrono_literals;

// Where in a tick's exchange a test withdraws it.
enum class WithdrawAt {
    Never,
    Command,         // input 1's command has reached the interface, its reply not yet come
    FirstReplyByte,  // the program has read the first byte of input 1's reply
    SecondCommand,   // input 2's command has reached the interface
};

class AcquisitionTest : public ::testing::Test {
  protected:
    AcquisitionTest() {
        QObject::connect(&m_acquisition, &Acquisition::TickDone, &m_acquisition,
                         [this](const TickResult& result) { m_result = result; });
        QObject::connect(&m_acquisition, &Acquisition::PortChosen, &m_acquisition,
                         [this](const PortOutcome& outcome) { m_opened = outcome.opened; });
    }
    void SetUp() override {
        m_acquisition.ChoosePort(2);
        ASSERT_TRUE(RunEventsUntil([&] { return m_opened.has_value(); }, 3s));
        ASSERT_TRUE(*m_opened);
    }
    std::optional<TickResult> Tick(WithdrawAt at = WithdrawAt::Never) {
        m_result.reset();
        const std::size_t received = m_port->ReceivedBytes().size();
        m_acquisition.Tick({});
        const auto reached = [&] {
            switch (at) {
                case WithdrawAt::Command:
                    return ReceivedInOrder(m_port.sim(), {56}, received);
                case WithdrawAt::FirstReplyByte:
                    return m_link.ReadReplyTo(56);
                case WithdrawAt::SecondCommand:
                    return ReceivedInOrder(m_port.sim(), {56, 57}, received);
                case WithdrawAt::Never:
                    break;
            }
            return true;
        };
        if (at != WithdrawAt::Never) {
            EXPECT_TRUE(RunEventsUntil(reached, 3s));
            m_acquisition.WithdrawTicks();
        }
        RunEventsUntil([&] { return m_result.has_value(); }, 3s);
        return m_result;
    }

    SimPort m_port{2, sim::Options{.circuit = sim::Circuit::Resistor, .realtime = true}};
    RecordingLink m_link;
    Acquisition m_acquisition{m_link};
    std::optional<TickResult> m_result;
    std::optional<bool> m_opened;
};

// A withdrawal that cuts a wait for the reply short is a withdrawal, not a time-out: the window
// would otherwise show "no answer" and plot a gap for a tick nobody wants any more.
TEST_F(AcquisitionTest, AWithdrawnWaitIsWithdrawnNotTimedOut) {
    m_port->SetAnswering(false);
    const auto result = Tick(WithdrawAt::Command);
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->Withdrawn());
    EXPECT_EQ(result->readings.input1.fault, ReadFault::Withdrawn);
    EXPECT_EQ(result->readings.input2.fault, ReadFault::Withdrawn);
}

// A slow line: a tick withdrawn before its reply came leaves that reply on its way; the next
// tick reads its own, not that one's.
TEST_F(AcquisitionTest, TheTickAfterAWithdrawnOneReadsItsOwnReply) {
    m_port->SetReplyPace(100ms);
    m_port->OverrideInput(1, 700);
    m_port->OverrideInput(2, 300);
    ASSERT_TRUE(Tick());
    for (const auto at :
         {WithdrawAt::Command, WithdrawAt::FirstReplyByte, WithdrawAt::SecondCommand}) {
        SCOPED_TRACE(static_cast<int>(at));
        const auto withdrawn = Tick(at);
        ASSERT_TRUE(withdrawn);
        EXPECT_TRUE(withdrawn->readings.input2.fault == ReadFault::Withdrawn);
        const auto next = Tick();
        ASSERT_TRUE(next);
        EXPECT_EQ(next->readings.input1.raw, 700);
        EXPECT_EQ(next->readings.input2.raw, 300);
    }
}

// The port chosen again while a withdrawn reply is still on its way: the zero output sent on
// opening goes out after the reply's last byte, which leaves two paces after its command.
TEST_F(AcquisitionTest, ThePortChosenAgainWaitsForTheReplyOnItsWay) {
    m_port->SetReplyPace(100ms);
    ASSERT_TRUE(Tick());
    m_port->ClearLog();
    ASSERT_TRUE(Tick(WithdrawAt::FirstReplyByte));
    m_opened.reset();
    m_acquisition.ChoosePort(2);
    ASSERT_TRUE(RunEventsUntil([&] { return m_opened.has_value(); }, 3s));
    std::vector<sim::ReceivedByte> received;
    const auto is = [](int value) {
        return [value](const sim::ReceivedByte& byte) { return byte.value == value; };
    };
    ASSERT_TRUE(RunEventsUntil(
        [&] {
            received = m_port->Received();
            const auto command = std::find_if(received.begin(), received.end(), is(56));
            return std::find_if(command, received.end(), is(64)) != received.end();
        },
        3s));
    const auto command = std::find_if(received.begin(), received.end(), is(56));
    const auto output = std::find_if(command, received.end(), is(64));
    EXPECT_GE(output->time - command->time, 200ms);
}

// A board that went silent may have reset and measured its first answered tick with its output
// at 0: that tick brings no reading unless the output was 0 anyway; the tick after it does.
TEST_F(AcquisitionTest, TheTickThatEndsASilenceIsNoReadingOfAnOutputSetBefore) {
    for (const int output : {0, 150}) {
        SCOPED_TRACE(output);
        m_acquisition.SetOutput(output);
        ASSERT_TRUE(Tick());
        m_port->SetAnswering(false);
        const auto silent = Tick();
        ASSERT_TRUE(silent);
        ASSERT_EQ(silent->readings.input1.fault, ReadFault::NoReply);
        m_port->SetAnswering(true);
        const auto back = Tick();
        ASSERT_TRUE(back);
        EXPECT_EQ(back->readings.input1.raw.has_value(), output == 0);
        EXPECT_EQ(back->readings.input2.raw.has_value(), output == 0);
        const auto after = Tick();
        ASSERT_TRUE(after);
        EXPECT_TRUE(after->readings.input1.raw);
        EXPECT_TRUE(after->readings.input2.raw);
        EXPECT_EQ(m_port->Output(), output);
    }
}

// A board that resets when its port opens is deaf in its bootloader for a while: the start
// sequence of the open, and the one a second later, are lost. When the line first answers after
// the open, the board gets the output and the start sequence again; a board that answered from
// the open gets neither.
TEST_F(AcquisitionTest, TheFirstAnswerAfterADeafOpenBringsTheStartSequenceAgain) {
    for (const bool deaf : {true, false}) {
        SCOPED_TRACE(deaf);
        m_port->SetAnswering(!deaf);
        m_opened.reset();
        m_acquisition.ChoosePort(2);
        ASSERT_TRUE(RunEventsUntil([&] { return m_opened.has_value(); }, 3s));
        m_acquisition.SetOutput(90);
        ASSERT_TRUE(Tick());
        m_port->SetAnswering(true);
        m_port->ClearLog();
        const auto answered = Tick();
        ASSERT_TRUE(answered);
        // A tick answered after it: whatever the answered tick sent has reached the interface.
        ASSERT_TRUE(Tick());
        const auto bytes = m_port->ReceivedBytes();
        const std::vector<std::uint8_t> restart{64, 90, 18, 17, 1};
        EXPECT_EQ(std::search(bytes.begin(), bytes.end(), restart.begin() + 2, restart.end()) !=
                      bytes.end(),
                  deaf);
        if (deaf) {
            EXPECT_NE(std::search(bytes.begin(), bytes.end(), restart.begin(), restart.end()),
                      bytes.end());
        }
    }
}

// The serial library, withdrawing the ticks from inside the send of a sweep's next step, between
// its command byte and its value.
class WithdrawingLink : public TavrixLink {
  public:
    void Send(int byte) override {
        TavrixLink::Send(byte);
        if (byte == kCommandSetPwm && m_acquisition != nullptr) {
            m_acquisition->WithdrawTicks();
        }
    }
    Acquisition* m_acquisition = nullptr;
};

// A command's value goes with its command byte whatever the withdrawal: a 64 without its value
// would make the board take the next command for it.
TEST(AcquisitionCommands, AWithdrawalNeverSplitsACommandFromItsValue) {
    SimPort port{2, sim::Options{.circuit = sim::Circuit::Resistor, .realtime = true}};
    WithdrawingLink link;
    Acquisition acquisition{link};
    std::optional<bool> opened;
    std::optional<TickResult> result;
    QObject::connect(&acquisition, &Acquisition::PortChosen, &acquisition,
                     [&](const PortOutcome& outcome) { opened = outcome.opened; });
    QObject::connect(&acquisition, &Acquisition::TickDone, &acquisition,
                     [&](const TickResult& done) { result = done; });
    acquisition.ChoosePort(2);
    ASSERT_TRUE(RunEventsUntil([&] { return opened.has_value(); }, 3s));
    ASSERT_TRUE(*opened);
    // The open's own output is sent before the withdrawals begin.
    ASSERT_TRUE(port->WaitForReceived(5, 3s));
    port->ClearLog();
    link.m_acquisition = &acquisition;
    TickRequest sweep;
    sweep.nextOutput = 77;
    acquisition.Tick(sweep);
    ASSERT_TRUE(RunEventsUntil([&] { return result.has_value(); }, 3s));
    ASSERT_TRUE(port->WaitForReceived(4, 3s));
    const std::vector<std::uint8_t> bytes = port->ReceivedBytes();
    const auto command = std::find(bytes.begin(), bytes.end(), kCommandSetPwm);
    ASSERT_NE(command, bytes.end());
    ASSERT_NE(command + 1, bytes.end());
    EXPECT_EQ(command[1], 77);
}

}  // namespace
}  // namespace dravosta::test
