// SPDX-License-Identifier: GPL-3.0-or-later
// The byte commands against the virtual interface: what goes on the line, and the readings.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include "device/commands.h"
#include "tavrix/tavrix.h"
#include "tests/support/sim_port.h"

namespace dravosta::test {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

class CommandsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(OPENCOM("COM2:9600,N,8,1"), 0);
        TIMEOUTS(300);
    }
    SimPort m_port{2, sim::Options{.circuit = sim::Circuit::Resistor}};
    Link& m_link = DefaultLink();
};

TEST_F(CommandsTest, PutsExactlyItsBytesOnTheLine) {
    const struct {
        const char* name;
        std::function<void()> command;
        std::vector<std::uint8_t> bytes;
    } rows[] = {
        {"SetPwm(0)", [this] { SetPwm(m_link, 0); }, {64, 0}},
        {"SetPwm(128)", [this] { SetPwm(m_link, 128); }, {64, 128}},
        {"SetPwm(255)", [this] { SetPwm(m_link, 255); }, {64, 255}},
        {"ReadInput1", [this] { ReadInput1(m_link); }, {56}},
        {"ReadInput2", [this] { ReadInput2(m_link); }, {57}},
        {"QueryByte0", [this] { QueryByte0(m_link); }, {48}},
        {"QueryByte1", [this] { QueryByte1(m_link); }, {49}},
        {"SendStartSequence", [this] { SendStartSequence(m_link); }, {18, 17, 1}},
    };
    // A byte that is no command, sent after each: once it has come, so has all before it.
    constexpr std::uint8_t kMarker = 0xEE;
    for (const auto& row : rows) {
        m_port->ClearLog();
        row.command();
        m_link.Send(kMarker);
        EXPECT_TRUE(m_port->WaitForReceived(row.bytes.size() + 1, milliseconds(5000))) << row.name;
        std::vector<std::uint8_t> expected = row.bytes;
        expected.push_back(kMarker);
        EXPECT_EQ(m_port->ReceivedBytes(), expected) << row.name;
    }
}

TEST_F(CommandsTest, QueriesReturnTheReplyByteOrTheTimeOut) {
    EXPECT_EQ(QueryByte0(m_link), sim::kFirmwareVersion);
    EXPECT_EQ(QueryByte1(m_link), sim::kBoardId);
    m_port->SetAnswering(false);
    TIMEOUTS(50);
    EXPECT_LT(QueryByte0(m_link), 0);
}

TEST_F(CommandsTest, ReadingsFollowTheCircuit) {
    SetPwm(m_link, 255);
    ASSERT_TRUE(m_port->WaitForReceived(2, milliseconds(500)));
    // The resistor divider halves 5000 mV: 2500 mV is 511.5 counts, rounded up.
    EXPECT_EQ(ReadInput1(m_link).raw, 512);
    EXPECT_EQ(ReadInput2(m_link).raw, 1023);
}

enum class Fault { None, HighLost, LowLost, NoAnswer };

struct ReadingRow {
    const char* name;
    int raw;
    Fault fault;
    std::optional<std::int32_t> expected;
    ReadFault why;
    milliseconds atLeast;
};

void PrintTo(const ReadingRow& row, std::ostream* out) {
    *out << row.name;
}

class ReadingArithmetic : public CommandsTest, public ::testing::WithParamInterface<ReadingRow> {};

TEST_P(ReadingArithmetic, CombinesHighAndLowByte) {
    const ReadingRow& row = GetParam();
    m_port->OverrideInput(1, row.raw);
    switch (row.fault) {
        case Fault::None:
            break;
        case Fault::HighLost:
            m_port->DropReplyByte(0);
            break;
        case Fault::LowLost:
            m_port->DropReplyByte(1);
            break;
        case Fault::NoAnswer:
            m_port->SetAnswering(false);
            break;
    }
    const auto start = Clock::now();
    const Reading reading = ReadInput1(m_link);
    EXPECT_EQ(reading.raw, row.expected);
    EXPECT_EQ(reading.fault, row.why);
    const auto took = Clock::now() - start;
    EXPECT_GE(took, row.atLeast);
    EXPECT_LT(took, row.atLeast + milliseconds(400));
}

INSTANTIATE_TEST_SUITE_P(
    Replies, ReadingArithmetic,
    ::testing::Values(ReadingRow{"Bytes3And255", 1023, Fault::None, 1023, ReadFault::None,
                                 milliseconds(0)},
                      ReadingRow{"Bytes0And0", 0, Fault::None, 0, ReadFault::None, milliseconds(0)},
                      // The converter has 10 bits: a high byte above 3 cannot come from it.
                      ReadingRow{"Bytes4And0IsNoReading", 1024, Fault::None, std::nullopt,
                                 ReadFault::Invalid, milliseconds(0)},
                      ReadingRow{"Bytes255And255IsNoReading", 65535, Fault::None, std::nullopt,
                                 ReadFault::Invalid, milliseconds(0)},
                      ReadingRow{"HighByteMissing", 1023, Fault::HighLost, std::nullopt,
                                 ReadFault::NoReply, milliseconds(290)},
                      ReadingRow{"LowByteMissing", 1023, Fault::LowLost, std::nullopt,
                                 ReadFault::NoReply, milliseconds(290)},
                      ReadingRow{"NoReplyAtAll", 1023, Fault::NoAnswer, std::nullopt,
                                 ReadFault::NoReply, milliseconds(290)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CommandsTest, ALateByteDoesNotShiftLaterReadings) {
    m_port->OverrideInput(1, 1023);
    m_port->DelayReplyByte(1, milliseconds(400));
    EXPECT_EQ(ReadInput1(m_link).fault, ReadFault::NoReply) << "the low byte came too late";
    // The late byte waits on the line; it must not be taken as the high byte of the next reply.
    ASSERT_TRUE(WaitForUnreadInput(m_port->SlavePath(), milliseconds(5000)));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ReadInput1(m_link).raw, 1023);
    }
}

// On a 9600-baud line the bytes of a reply come a byte time apart, so that no byte already
// waiting behind a reply gives a shifted one away.
class RealtimeCommandsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(OPENCOM("COM2:9600,N,8,1"), 0);
        TIMEOUTS(300);
    }
    SimPort m_port{2, sim::Options{.circuit = sim::Circuit::Resistor, .realtime = true}};
    Link& m_link = DefaultLink();
};

// Input 1's reply comes after the time-out: without care, its bytes would be read as input 2's
// reply, and what is left of them as the start of the next tick's.
TEST_F(RealtimeCommandsTest, AReplyAfterTheTimeOutIsNotTakenForTheNextOne) {
    m_port->OverrideInput(1, 700);
    m_port->OverrideInput(2, 200);
    m_port->DelayReplyByte(0, milliseconds(400));
    const InputReadings late = ReadInputs(m_link);
    EXPECT_EQ(late.input1.fault, ReadFault::Late) << "the tick waited for it and saw it come";
    EXPECT_FALSE(late.input2.raw) << "input 2's reply may be input 1's late one";
    for (int i = 0; i < 3; ++i) {
        const InputReadings next = ReadInputs(m_link);
        EXPECT_EQ(next.input1.raw, 700);
        EXPECT_EQ(next.input2.raw, 200);
    }
}

// A device that answers in order, each reply past the time-out: every reply would be taken for
// the next command's. No tick ever gets a reading, the line says it answers late, and two ticks
// after the device answers in time again the readings are right.
TEST_F(RealtimeCommandsTest, RepliesInOrderPastTheTimeOutAreNeverAnothersReadings) {
    m_port->OverrideInput(1, 700);
    m_port->OverrideInput(2, 200);
    LineState line;
    ASSERT_EQ(ReadInputs(m_link, line).input1.raw, 700);
    m_port->SetInOrderDelay(milliseconds(400));
    bool late = false;
    for (int i = 0; i < 4; ++i) {
        const InputReadings readings = ReadInputs(m_link, line);
        EXPECT_FALSE(readings.input1.raw) << i << ": " << *readings.input1.raw;
        EXPECT_FALSE(readings.input2.raw) << i << ": " << *readings.input2.raw;
        late = late || readings.input1.fault == ReadFault::Late;
    }
    EXPECT_TRUE(late);
    EXPECT_TRUE(line.OutOfStep());
    m_port->SetInOrderDelay(milliseconds(0));
    InputReadings readings = ReadInputs(m_link, line);
    if (!readings.input1.raw) {
        readings = ReadInputs(m_link, line);
    }
    EXPECT_EQ(readings.input1.raw, 700);
    EXPECT_EQ(readings.input2.raw, 200);
    EXPECT_FALSE(line.OutOfStep());
}

// A query answered late leaves the line out of step between ticks: the next tick waits until
// the line has been quiet before it asks, or the late byte would be read as part of input 1's
// reply and every byte after it one place off.
TEST_F(RealtimeCommandsTest, ATickAfterALateQueryWaitsForTheLineToBeQuiet) {
    m_port->OverrideInput(1, 700);
    m_port->OverrideInput(2, 200);
    LineState line;
    ASSERT_EQ(ReadInputs(m_link, line).input1.raw, 700);
    m_port->SetInOrderDelay(milliseconds(400));
    EXPECT_LT(QueryByte0(m_link, line), 0) << "the reply came after the time-out";
    ASSERT_TRUE(line.OutOfStep());
    m_port->SetInOrderDelay(milliseconds(0));
    const InputReadings readings = ReadInputs(m_link, line);
    EXPECT_EQ(readings.input1.raw, 700);
    EXPECT_EQ(readings.input2.raw, 200);
    EXPECT_FALSE(line.OutOfStep());
}

// A link that answers every command from a script, to see replies the interface cannot give.
class ScriptedLink : public Link {
  public:
    std::vector<int> reply;  // what waits after the next command; -1 ends the reply there
    int error = ETIMEDOUT;   // why a read past the reply fails

    int Open(const std::string&) override { return 2; }
    void Close() override {}
    void Send(int) override { m_waiting = reply; }
    int Read() override {
        if (m_waiting.empty() || m_waiting.front() < 0) {
            m_error = error;
            return -1;
        }
        m_error = 0;
        const int byte = m_waiting.front();
        m_waiting.erase(m_waiting.begin());
        return byte;
    }
    void ClearInput() override { m_waiting.clear(); }
    void SetTimeout(int) override {}
    void ResetTimeBase() override {}
    void Delay(double) override {}
    Clock::time_point Now() override { return {}; }
    int LastError() override { return m_error; }

  private:
    std::vector<int> m_waiting;
    int m_error = 0;
};

TEST(ReplyChecks, RepliesThatCannotBeReadingsAreNone) {
    const struct {
        const char* name;
        std::vector<int> reply;
        int error;
        std::optional<std::int32_t> raw;
        ReadFault fault;
    } rows[] = {
        {"full scale", {3, 255}, ETIMEDOUT, 1023, ReadFault::None},
        {"high byte above 3", {4, 0}, ETIMEDOUT, std::nullopt, ReadFault::Invalid},
        {"a stray byte behind the reply", {2, 0, 7}, ETIMEDOUT, std::nullopt, ReadFault::Invalid},
        {"cut short", {2}, ETIMEDOUT, std::nullopt, ReadFault::NoReply},
        {"hung up", {}, EIO, std::nullopt, ReadFault::Lost},
        {"hung up after the high byte", {2}, EIO, std::nullopt, ReadFault::Lost},
    };
    for (const auto& row : rows) {
        ScriptedLink link;
        link.reply = row.reply;
        link.error = row.error;
        const Reading reading = ReadInput2(link);
        EXPECT_EQ(reading.raw, row.raw) << row.name;
        EXPECT_EQ(reading.fault, row.fault) << row.name;
    }
}

// A link whose replies may come late: -1 in a reply is a read that times out, and the bytes
// behind it come on the reads after. It logs what goes on the line, sent and received, in order.
class LateReplyLink : public ScriptedLink {
  public:
    std::vector<std::string> log;

    void Send(int byte) override {
        log.push_back("sent " + std::to_string(byte));
        if (byte == kCommandReadInput1 || byte == kCommandReadInput2) {
            m_waiting = reply;
        }
    }
    int Read() override {
        if (m_waiting.empty() || m_waiting.front() < 0) {
            if (!m_waiting.empty()) {
                m_waiting.erase(m_waiting.begin());
            }
            m_error = ETIMEDOUT;
            return -1;
        }
        m_error = 0;
        const int byte = m_waiting.front();
        m_waiting.erase(m_waiting.begin());
        log.push_back("read " + std::to_string(byte));
        return byte;
    }
    void ClearInput() override { m_waiting.clear(); }
    int LastError() override { return m_error; }

  private:
    std::vector<int> m_waiting;
    int m_error = 0;
};

// The output set while a reply is still on its way goes out after it, not into it.
TEST(ReplyChecks, TheOutputWaitsForAReplyOnItsWay) {
    LateReplyLink link;
    LineState line;
    link.reply = {1, 2};
    ASSERT_EQ(ReadInput1(link, line).raw, 258);
    link.reply = {1, -1, 2};
    ASSERT_EQ(ReadInput2(link, line).fault, ReadFault::NoReply);
    link.log.clear();
    SetPwm(link, line, 9);
    EXPECT_EQ(link.log, (std::vector<std::string>{"read 2", "sent 64", "sent 9"}));
}

// A wait for owed bytes that is withdrawn sends nothing: the byte is still on its way, and a
// command now would reach a chip that is still sending.
TEST(ReplyChecks, NothingIsSentAfterAWithdrawnWait) {
    class WithdrawingLink : public LateReplyLink {
      public:
        bool withdrawn = false;
        int Read() override { return withdrawn ? -1 : LateReplyLink::Read(); }
        int LastError() override { return withdrawn ? ECANCELED : LateReplyLink::LastError(); }
    };
    WithdrawingLink link;
    LineState line;
    link.reply = {1, 2};
    ASSERT_EQ(ReadInput1(link, line).raw, 258);
    link.reply = {1, -1, 2};
    ASSERT_EQ(ReadInput2(link, line).fault, ReadFault::NoReply);
    ASSERT_EQ(line.Owed(), 1);
    link.withdrawn = true;
    link.log.clear();
    EXPECT_FALSE(AwaitOwedBytes(link, line));
    SetPwm(link, line, 9);
    EXPECT_EQ(ReadInput1(link, line).fault, ReadFault::Withdrawn);
    EXPECT_EQ(link.log, std::vector<std::string>{}) << "nothing sent while the byte is owed";
    EXPECT_EQ(line.Owed(), 1) << "the byte is still owed";
    link.withdrawn = false;
    SetPwm(link, line, 9);
    EXPECT_EQ(link.log, (std::vector<std::string>{"read 2", "sent 64", "sent 9"}));
}

}  // namespace
}  // namespace dravosta::test
