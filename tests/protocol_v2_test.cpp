// SPDX-License-Identifier: GPL-3.0-or-later
// The commands of protocol version 2 against the virtual interface on a pty: identification of
// every board, what the original interface is sent, the supply and its calibration, averaged
// readings, the second output, and a transistor's curves read through them.
#include "device/protocol_v2.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <thread>
#include <vector>

#include "device/commands.h"
#include "sim/circuits.h"
#include "tavrix/tavrix.h"
#include "tests/support/sim_port.h"

namespace dravosta::test {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using sim::Board;

// A port on a virtual board; `settle` waits until the board has had every byte sent so far.
class V2Port {
  public:
    explicit V2Port(sim::Options options) : m_port(2, options) {
        EXPECT_NE(OPENCOM("COM2:9600,N,8,1"), 0);
        TIMEOUTS(kReadTimeoutMs);
    }
    sim::VirtualInterface& sim() { return m_port.sim(); }
    Link& link() { return m_link; }
    // The log once `count` bytes are in, up to a byte that is no command, sent after them: once
    // it has come, so has everything sent before it.
    Bytes Sent(std::size_t count) {
        constexpr std::uint8_t kMarker = 0xEE;
        m_link.Send(kMarker);
        EXPECT_TRUE(sim().WaitForReceived(count + 1, 5000ms));
        Bytes bytes = sim().ReceivedBytes();
        EXPECT_FALSE(bytes.empty() || bytes.back() != kMarker) << "bytes after the marker";
        if (!bytes.empty() && bytes.back() == kMarker) {
            bytes.pop_back();
        }
        return bytes;
    }

  private:
    SimPort m_port;
    Link& m_link = DefaultLink();
};

sim::Options OnBoard(Board board, sim::Circuit circuit = sim::Circuit::Resistor) {
    return {.circuit = circuit, .board = board};
}

std::optional<BoardIdentity> StartAndIdentify(Link& link) {
    SendStartSequence(link);
    return IdentifyBoard(link);
}

TEST(ProtocolV2, IdentifiesEveryBoard) {
    const struct {
        Board board;
        std::optional<int> chip;  // nothing: the original interface
        int features;
        Bytes sent;
    } rows[] = {
        {Board::Original, std::nullopt, 0, {18, 17, 1, 48}},
        {Board::V2Attiny85, kChipAttiny85, 3, {18, 17, 1, 48, 73}},
        {Board::V2Atmega328p, kChipAtmega328p, 7, {18, 17, 1, 48, 73}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(sim::BoardName(row.board));
        V2Port port(OnBoard(row.board));
        const auto identity = StartAndIdentify(port.link());
        ASSERT_EQ(identity.has_value(), row.chip.has_value());
        if (identity) {
            EXPECT_EQ(identity->version, 2);
            EXPECT_EQ(identity->chip, *row.chip);
            EXPECT_EQ(identity->features, row.features);
            EXPECT_EQ(identity->HasSecondOutput(), row.board == Board::V2Atmega328p);
        }
        EXPECT_EQ(port.Sent(row.sent.size()), row.sent);
    }
    EXPECT_EQ(ChipName(kChipAttiny85), "ATtiny85");
    EXPECT_EQ(ChipName(kChipAtmega328p), "ATmega328P");
    EXPECT_EQ(ChipName(9), "chip 9");
}

TEST(ProtocolV2, ASilentBoardIsSentNothingAfter48) {
    V2Port port(OnBoard(Board::V2Atmega328p));
    port.sim().SetAnswering(false);
    TIMEOUTS(50);
    EXPECT_EQ(StartAndIdentify(port.link()), std::nullopt);
    EXPECT_EQ(port.Sent(4), (Bytes{18, 17, 1, 48}));
}

// Whether every byte on the line belongs to the original interface's command set: 64 and its
// value, 56, 57, 48, 49, and the start sequence.
bool OnlyOriginalCommands(const Bytes& bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const std::uint8_t byte = bytes[i];
        if (byte == 64) {
            ++i;
        } else if (byte == 18) {
            if (i + 2 >= bytes.size() || bytes[i + 1] != 17 || bytes[i + 2] != 1) {
                return false;
            }
            i += 2;
        } else if (byte != 56 && byte != 57 && byte != 48 && byte != 49) {
            return false;
        }
    }
    return true;
}

// A session as the program holds one: the v2 commands are asked for with what identification
// gave, which for the original interface is no board at all.
TEST(ProtocolV2, TheOriginalInterfaceGetsOnlyItsOwnCommands) {
    V2Port port(OnBoard(Board::Original));
    Link& link = port.link();
    const auto identity = StartAndIdentify(link);
    ASSERT_EQ(identity, std::nullopt);
    const BoardIdentity none = identity.value_or(BoardIdentity{});
    for (int value : {0, 80, 255}) {
        SetPwm(link, value);
        EXPECT_FALSE(SetOutput2(link, none, value));
        EXPECT_TRUE(ReadInputs(link).input1.raw);
        EXPECT_FALSE(ReadAveragedInputs(link, none).input1.sum);
        EXPECT_EQ(ReadSupply(link, none), std::nullopt);
        EXPECT_EQ(CalibrateSupply(link, none, 5000).outcome,
                  CalibrationResult::Outcome::Unsupported);
        EXPECT_EQ(QueryByte1(link), sim::kBoardId);
    }
    const Bytes sent = port.Sent(4 + 3 * 5);
    EXPECT_EQ(sent.size(), 4u + 3u * 5u) << "64 v, 56, 57, 49 each time";
    EXPECT_TRUE(OnlyOriginalCommands(sent)) << ::testing::PrintToString(sent);
    EXPECT_EQ(port.sim().Output(), 255);
}

// A link that answers each command byte from a table, and logs what is sent; a byte without an
// entry (an argument) leaves what waits as it is.
class TableLink : public Link {
  public:
    std::map<int, std::vector<int>> replies;
    std::vector<int> sent;

    int Open(const std::string&) override { return 2; }
    void Close() override {}
    void Send(int byte) override {
        sent.push_back(byte);
        if (const auto reply = replies.find(byte); reply != replies.end()) {
            m_waiting = reply->second;
        }
    }
    int Read() override {
        if (m_waiting.empty()) {
            m_error = ETIMEDOUT;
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

// Only a whole answer that the line stays quiet after says what the board is; a board of a
// protocol version this program does not know is sent nothing more, like the original.
TEST(ProtocolV2, OnlyAFullSignatureOfVersionTwoIdentifies) {
    using Outcome = Identification::Outcome;
    const struct {
        const char* name;
        std::vector<int> to48;
        std::vector<int> to73;
        Outcome outcome;
        std::vector<int> sent;
    } rows[] = {
        {"version 2", {0xD2}, {'D', 'R', 'V', 2, 2, 7}, Outcome::V2, {48, 73}},
        {"the original's byte", {0x12}, {'D', 'R', 'V', 2, 2, 7}, Outcome::NotV2, {48}},
        {"no reply", {}, {'D', 'R', 'V', 2, 2, 7}, Outcome::Unanswered, {48}},
        {"a byte behind the answer", {0x12, 0xD2}, {}, Outcome::Unanswered, {48}},
        {"another signature", {0xD2}, {'D', 'R', 'X', 2, 2, 7}, Outcome::NotV2, {48, 73}},
        {"version 1", {0xD2}, {'D', 'R', 'V', 1, 2, 7}, Outcome::NotV2, {48, 73}},
        {"version 3", {0xD2}, {'D', 'R', 'V', 3, 9, 1}, Outcome::NotV2, {48, 73}},
        {"version 9", {0xD2}, {'D', 'R', 'V', 9, 2, 7}, Outcome::NotV2, {48, 73}},
        {"cut short", {0xD2}, {'D', 'R', 'V', 2, 2}, Outcome::Unanswered, {48, 73}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TableLink link;
        link.replies = {{48, row.to48}, {73, row.to73}};
        LineState line;
        const Identification found = IdentifyBoard(link, line);
        EXPECT_EQ(found.outcome, row.outcome);
        EXPECT_EQ(found.board.has_value(), row.outcome == Outcome::V2);
        if (found.board) {
            EXPECT_EQ(found.board->version, 2);
            EXPECT_EQ(found.board->features, 7);
        }
        EXPECT_EQ(link.sent, row.sent);
        // Without a clear answer the line may still owe it, or have taken a stray byte for it.
        EXPECT_EQ(line.OutOfStep(), row.outcome == Outcome::Unanswered);
    }
}

// A reply that cannot be what was asked for is none, as a reading above 1023 is. Between ticks
// the line is then out of step until a tick proves it in step again; within one, a sum is
// drained after as a reading is. The supply's says what the board said.
TEST(ProtocolV2, RepliesThatCannotBeWhatWasAskedAreNoneAndPutTheLineOutOfStep) {
    const BoardIdentity board{2, kChipAtmega328p, 7};
    const struct {
        const char* name;
        std::vector<int> reply;
        std::function<bool(Link&, LineState&)> stands;
        bool outOfStep;
    } rows[] = {
        {"supply 5000 mV",
         {0x13, 0x88, 1},
         [&](Link& l, LineState& s) {
             return ReadSupply(l, s, board) == SupplyAnswer{SupplyReading{5000, true}, {}};
         },
         false},
        {"supply 65535 mV",
         {0xFF, 0xFF, 1},
         [&](Link& l, LineState& s) {
             return ReadSupply(l, s, board) == SupplyAnswer{std::nullopt, 0xFFFF};
         },
         true},
        {"supply 2000 mV",
         {0x07, 0xD0, 0},
         [&](Link& l, LineState& s) {
             return ReadSupply(l, s, board) == SupplyAnswer{std::nullopt, 2000};
         },
         true},
        {"supply flag 2",
         {0x13, 0x88, 2},
         [&](Link& l, LineState& s) { return ReadSupply(l, s, board) == SupplyAnswer{}; },
         true},
        {"band-gap 1090 mV",
         {0x04, 0x42},
         [&](Link& l, LineState& s) {
             return CalibrateSupply(l, s, board, 5000).bandGapMv == 1090;
         },
         false},
        {"band-gap 1280 mV",
         {0x05, 0x00},
         [&](Link& l, LineState& s) {
             return CalibrateSupply(l, s, board, 5000).outcome ==
                    CalibrationResult::Outcome::NoReply;
         },
         true},
        {"sum 16368",
         {0x3F, 0xF0},
         [&](Link& l, LineState& s) {
             return ReadAveragedInputs(l, s, board).input2.sum == kMaxAveragedSum;
         },
         false},
        {"sum 16369",
         {0x3F, 0xF1},
         [&](Link& l, LineState& s) {
             return ReadAveragedInputs(l, s, board).input1.sum == std::nullopt;
         },
         false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TableLink link;
        for (const int command : {83, 67, 65, 66}) {
            link.replies[command] = row.reply;
        }
        LineState line;
        EXPECT_TRUE(row.stands(link, line));
        EXPECT_EQ(line.OutOfStep(), row.outOfStep);
    }
}

TEST(ProtocolV2, SupplyIsWithinHalfAPercentAfterCalibration) {
    V2Port port({.board = Board::V2Attiny85, .bandGapV = 1.09, .noiseCounts = 2});
    Link& link = port.link();
    const auto board = StartAndIdentify(link);
    ASSERT_TRUE(board);

    // Against the nominal 1100 mV the 1090 mV band-gap reads the supply almost 1 % high.
    const auto nominal = ReadSupply(link, *board);
    ASSERT_TRUE(nominal);
    EXPECT_FALSE(nominal->calibrated);
    EXPECT_GT(nominal->millivolts, 5025);

    const CalibrationResult kept = CalibrateSupply(link, *board, 5000);
    ASSERT_EQ(kept.outcome, CalibrationResult::Outcome::Kept);
    EXPECT_NEAR(kept.bandGapMv, 1090, 5);
    for (double volts : {4.6, 5.0, 5.2}) {
        SCOPED_TRACE(volts);
        port.sim().SetSupply(volts);
        const auto supply = ReadSupply(link, *board);
        ASSERT_TRUE(supply);
        EXPECT_TRUE(supply->calibrated);
        EXPECT_NEAR(supply->millivolts, 1000.0 * volts, 5.0 * volts);
    }
}

TEST(ProtocolV2, ACalibrationIsRefusedOrNeverSent) {
    using Outcome = CalibrationResult::Outcome;
    V2Port port(OnBoard(Board::V2Atmega328p));
    Link& link = port.link();
    const auto board = StartAndIdentify(link);
    ASSERT_TRUE(board);
    port.sim().ClearLog();
    EXPECT_EQ(CalibrateSupply(link, *board, 2699).outcome, Outcome::BadSupply);
    EXPECT_EQ(CalibrateSupply(link, *board, 5501).outcome, Outcome::BadSupply);
    // 3000 mV for a board at 5 V puts the band-gap at 654 mV, which the board refuses.
    EXPECT_EQ(CalibrateSupply(link, *board, 3000).outcome, Outcome::Refused);
    EXPECT_EQ(port.Sent(3), (Bytes{67, 0x0B, 0xB8}));
    EXPECT_EQ(port.sim().CalibratedBandGapMv(), std::nullopt);
    const auto supply = ReadSupply(link, *board);
    ASSERT_TRUE(supply);
    EXPECT_FALSE(supply->calibrated);
}

TEST(ProtocolV2, AveragedReadingsAreSixteenConversions) {
    for (Board board : {Board::V2Attiny85, Board::V2Atmega328p}) {
        SCOPED_TRACE(sim::BoardName(board));
        V2Port port(OnBoard(board));
        Link& link = port.link();
        const auto identity = StartAndIdentify(link);
        ASSERT_TRUE(identity);
        SetPwm(link, 200);
        const InputReadings single = ReadInputs(link);
        const AveragedInputs averaged = ReadAveragedInputs(link, *identity);
        ASSERT_TRUE(single.input1.raw && single.input2.raw);
        EXPECT_EQ(averaged.input1.sum, 16 * *single.input1.raw);
        EXPECT_EQ(averaged.input2.sum, 16 * *single.input2.raw);
        EXPECT_EQ(averaged.input1.Mean(), *single.input1.raw);
    }
}

TEST(ProtocolV2, AveragedReplyThatCannotBeASumIsNone) {
    V2Port port(OnBoard(Board::V2Atmega328p));
    Link& link = port.link();
    const auto board = StartAndIdentify(link);
    ASSERT_TRUE(board);
    port.sim().OverrideInput(1, 1023);
    port.sim().OverrideInput(2, 1023);
    const AveragedInputs top = ReadAveragedInputs(link, *board);
    EXPECT_EQ(top.input1.sum, kMaxAveragedSum);
    EXPECT_EQ(top.input2.sum, kMaxAveragedSum);
    // As with 56 and 57, a reply that cannot be a reading may be the one before it pushed out of
    // place: neither stands.
    port.sim().OverrideInput(2, 1024);
    const AveragedInputs readings = ReadAveragedInputs(link, *board);
    EXPECT_EQ(readings.input1.sum, std::nullopt);
    EXPECT_EQ(readings.input2.sum, std::nullopt);
    EXPECT_EQ(readings.input2.fault, ReadFault::Invalid);
}

TEST(ProtocolV2, OnlyABoardWithASecondOutputIsSentOne) {
    const struct {
        Board board;
        bool set;
    } rows[] = {{Board::V2Atmega328p, true}, {Board::V2Attiny85, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(sim::BoardName(row.board));
        V2Port port(OnBoard(row.board));
        Link& link = port.link();
        const auto board = StartAndIdentify(link);
        ASSERT_TRUE(board);
        port.sim().ClearLog();
        EXPECT_EQ(SetOutput2(link, *board, 300), row.set);
        EXPECT_EQ(QueryByte1(link), sim::kBoardId);
        EXPECT_EQ(port.Sent(row.set ? 3 : 1), row.set ? (Bytes{80, 255, 49}) : (Bytes{49}));
        EXPECT_EQ(port.sim().Output2(), row.set ? 255 : 0);
    }
}

// --- The transistor of the family circuit, read through the v2 commands ---

class NpnFamilyReadings : public ::testing::Test {
  protected:
    void SetUp() override {
        m_board = StartAndIdentify(m_port.link());
        ASSERT_TRUE(m_board);
        ASSERT_TRUE(m_board->HasSecondOutput());
    }

    struct Point {
        double uce;
        double collectorMa;
        double baseUa;
        double Gain() const { return 1000.0 * collectorMa / baseUa; }
    };

    Point Measure(int output1, int output2) {
        Link& link = m_port.link();
        SetOutput2(link, *m_board, output2);
        SetPwm(link, output1);
        const AveragedInputs readings = ReadAveragedInputs(link, *m_board);
        EXPECT_TRUE(readings.input1.sum && readings.input2.sum);
        const double uce = readings.input1.Mean().value_or(0.0) * 5.0 / 1023.0;
        const double ube = readings.input2.Mean().value_or(0.0) * 5.0 / 1023.0;
        return {uce, (output1 * 5.0 / 255.0 - uce) / 1.0, (output2 * 5.0 / 255.0 - ube) * 10.0};
    }

    V2Port m_port{
        {.circuit = sim::Circuit::NpnFamily, .board = Board::V2Atmega328p, .noiseCounts = 1}};
    std::optional<BoardIdentity> m_board;
};

TEST_F(NpnFamilyReadings, GainIsNear150InTheActiveRegion) {
    for (int output2 : {60, 82, 120}) {
        const Point point = Measure(255, output2);
        SCOPED_TRACE(output2);
        ASSERT_GT(point.uce, 1.0) << "active";
        const double model = sim::kNpnFamilyBeta * (1.0 + point.uce / sim::kNpnFamilyEarlyV);
        EXPECT_NEAR(point.Gain(), model, 0.03 * model);
        EXPECT_NEAR(point.Gain(), 150.0, 15.0);
    }
}

TEST_F(NpnFamilyReadings, SaturatesWithTheBaseDrivenHard) {
    const Point point = Measure(102, 255);  // 2 V through 1 kOhm, some 43 uA into the base
    EXPECT_LT(point.uce, 0.3);
    EXPECT_GT(point.collectorMa, 1.5);
    EXPECT_LT(point.Gain(), 0.5 * sim::kNpnFamilyBeta);
}

// I_C rises with U_CE at a fixed base current; the line through the active points meets the
// U_CE axis at minus the Early voltage.
TEST_F(NpnFamilyReadings, CollectorCurrentRisesWithTheEarlySlope) {
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (int output1 = 140; output1 <= 255; output1 += 5) {
        const Point point = Measure(output1, 82);
        ASSERT_GT(point.uce, 1.0) << output1;
        n += 1;
        sx += point.uce;
        sy += point.collectorMa;
        sxx += point.uce * point.uce;
        sxy += point.uce * point.collectorMa;
    }
    const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    const double intercept = (sy - slope * sx) / n;
    ASSERT_GT(slope, 0.0);
    EXPECT_NEAR(intercept / slope, sim::kNpnFamilyEarlyV, 0.2 * sim::kNpnFamilyEarlyV);
}

}  // namespace
}  // namespace dravosta::test
