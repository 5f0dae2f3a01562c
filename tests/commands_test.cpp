// The byte commands against the virtual interface: what goes on the line, and the readings.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>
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
};

TEST_F(CommandsTest, PutsExactlyItsBytesOnTheLine) {
    const struct {
        const char* name;
        std::function<void()> command;
        std::vector<std::uint8_t> bytes;
    } rows[] = {
        {"SetPwm(0)", [] { SetPwm(0); }, {64, 0}},
        {"SetPwm(128)", [] { SetPwm(128); }, {64, 128}},
        {"SetPwm(255)", [] { SetPwm(255); }, {64, 255}},
        {"ReadInput1", [] { ReadInput1(); }, {56}},
        {"ReadInput2", [] { ReadInput2(); }, {57}},
        {"QueryByte0", [] { QueryByte0(); }, {48}},
        {"QueryByte1", [] { QueryByte1(); }, {49}},
        {"SendStartSequence", [] { SendStartSequence(); }, {18, 17, 1}},
    };
    for (const auto& row : rows) {
        m_port->ClearLog();
        row.command();
        EXPECT_TRUE(m_port->WaitForReceived(row.bytes.size(), milliseconds(500))) << row.name;
        std::this_thread::sleep_for(milliseconds(20));
        EXPECT_EQ(m_port->ReceivedBytes(), row.bytes) << row.name;
    }
}

TEST_F(CommandsTest, QueriesReturnTheReplyByteOrTheTimeOut) {
    EXPECT_EQ(QueryByte0(), sim::kFirmwareVersion);
    EXPECT_EQ(QueryByte1(), sim::kBoardId);
    m_port->SetAnswering(false);
    TIMEOUTS(50);
    EXPECT_LT(QueryByte0(), 0);
}

TEST_F(CommandsTest, ReadingsFollowTheCircuit) {
    SetPwm(255);
    ASSERT_TRUE(m_port->WaitForReceived(2, milliseconds(500)));
    // The resistor divider halves 5000 mV: 2500 mV is 511.5 counts, rounded up.
    EXPECT_EQ(ReadInput1(), 512);
    EXPECT_EQ(ReadInput2(), 1023);
}

enum class Fault { None, HighLost, LowLost, NoAnswer };

struct ReadingRow {
    const char* name;
    int raw;
    Fault fault;
    std::int32_t expected;
    milliseconds atLeast;
};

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
    EXPECT_EQ(ReadInput1(), row.expected);
    const auto took = Clock::now() - start;
    EXPECT_GE(took, row.atLeast);
    EXPECT_LT(took, row.atLeast + milliseconds(400));
}

INSTANTIATE_TEST_SUITE_P(
    Replies, ReadingArithmetic,
    ::testing::Values(ReadingRow{"Bytes3And255", 1023, Fault::None, 1023, milliseconds(0)},
                      ReadingRow{"Bytes0And0", 0, Fault::None, 0, milliseconds(0)},
                      ReadingRow{"Bytes4And0HasNoUpperLimit", 1024, Fault::None, 1024,
                                 milliseconds(0)},
                      ReadingRow{"HighByteMissing", 1023, Fault::HighLost, 0, milliseconds(290)},
                      ReadingRow{"LowByteMissing", 1023, Fault::LowLost, 0, milliseconds(290)},
                      ReadingRow{"NoReplyAtAll", 1023, Fault::NoAnswer, 0, milliseconds(590)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CommandsTest, ALateByteDoesNotShiftLaterReadings) {
    m_port->OverrideInput(1, 1023);
    m_port->DelayReplyByte(1, milliseconds(400));
    EXPECT_EQ(ReadInput1(), 0) << "the low byte came too late";
    // Let the late byte arrive; it must not be taken as the high byte of the next reply.
    std::this_thread::sleep_for(milliseconds(250));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ReadInput1(), 1023);
    }
}

}  // namespace
}  // namespace dravosta::test
