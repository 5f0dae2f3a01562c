// SPDX-License-Identifier: GPL-3.0-or-later
// The program's device layer and window against the interface's own firmware in a simulated
// chip: every command's reply, settled readings against the circuit model, replies holding the
// bytes 17 and 19, the ATtiny85 with its clock off, a board that resets when its port opens, and
// an LED's current curve drawn from the ATtiny85. Then the firmware's own commands byte by byte:
// the output read back through its filter, an argument that never comes, a glitch and a BREAK on
// the line, identification, the supply against the band-gap, averaged readings and the second
// output.
#include "avrsim/avr_interface.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "device/acquisition.h"
#include "device/commands.h"
#include "device/lifecycle.h"
#include "panel/main_window.h"
#include "run/recorder.h"
#include "sim/circuits.h"
#include "tavrix/tavrix.h"
#include "tests/support/window_driver.h"
#include "views/chart_surface.h"

extern char** environ;

namespace dravosta::test {
namespace {

using namespace std::chrono_literals;
using avrsim::Chip;

// A simulated chip named as COMn of the serial library; the destructor closes the library's port
// and removes the variable again.
class AvrPort {
  public:
    AvrPort(int com, avrsim::Options options)
        : m_variable("TAVRIX_COM" + std::to_string(com)), m_chip(std::move(options)) {
        ::setenv(m_variable.c_str(), m_chip.SlavePath().c_str(), 1);
    }
    ~AvrPort() {
        CLOSECOM();
        ::unsetenv(m_variable.c_str());
    }
    AvrPort(const AvrPort&) = delete;
    AvrPort& operator=(const AvrPort&) = delete;
    avrsim::AvrInterface* operator->() { return &m_chip; }

  private:
    std::string m_variable;
    avrsim::AvrInterface m_chip;
};

// What input 1 and input 2 read, from the circuit's model, with the output at `value`.
sim::NodeVoltages Model(sim::Circuit circuit, int value) {
    return sim::SteadyState(circuit, value * 5000.0 / 255.0);
}

struct ChipRow {
    const char* name;
    Chip chip;
    double clockOffsetPercent;
    int freePins;  // the reply to 49
};

// A UART frame allows about 5 % between the two clocks; beyond that the ATtiny85 must receive and
// send by the PC's bit time, measured from what it receives, up to 20 % either way.
const ChipRow kChips[] = {
    {"attiny85", Chip::Attiny85, 0.0, 0x00},
    {"atmega328p", Chip::Atmega328p, 0.0, 0xfc},
    {"attiny85_slow5", Chip::Attiny85, -5.0, 0x00},
    {"attiny85_fast5", Chip::Attiny85, 5.0, 0x00},
    {"attiny85_slow9", Chip::Attiny85, -9.0, 0x00},
    {"attiny85_fast9", Chip::Attiny85, 9.0, 0x00},
    {"attiny85_slow16", Chip::Attiny85, -16.0, 0x00},
    {"attiny85_fast16", Chip::Attiny85, 16.0, 0x00},
};

void PrintTo(const ChipRow& row, std::ostream* out) {
    *out << row.name;
}

class FirmwareTest : public ::testing::TestWithParam<ChipRow> {
  protected:
    void Open(sim::Circuit circuit) {
        m_port = std::make_unique<AvrPort>(
            2, avrsim::Options{.chip = GetParam().chip,
                               .circuit = circuit,
                               .clockOffsetPercent = GetParam().clockOffsetPercent});
        ASSERT_EQ(m_link.Open(kSettingsCom2), 2);
        m_link.SetTimeout(kReadTimeoutMs);
        // The chip has started by then; the start sequence is ignored, as any stray byte.
        m_link.Delay(50);
        SendStartSequence(m_link);
    }
    // A reading, with the time from the command to its last reply byte.
    Reading Timed(Reading (*read)(Link&)) {
        const auto start = Link::Clock::now();
        const Reading reading = read(m_link);
        m_worst = std::max(m_worst, Link::Clock::now() - start);
        return reading;
    }
    void Report() {
        const double ms = std::chrono::duration<double, std::milli>(m_worst).count();
        std::printf("%s: worst reply latency %.2f ms, simulator's CPU share %.0f %%\n",
                    GetParam().name, ms, 100.0 * (*m_port)->CpuShare());
        RecordProperty("worst_reply_latency_us", static_cast<int>(ms * 1000));
    }

    TavrixLink m_link;
    std::unique_ptr<AvrPort> m_port;
    Link::Clock::duration m_worst{};
};

TEST_P(FirmwareTest, AnswersEveryCommandAndReadsTheSettledCircuit) {
    Open(sim::Circuit::Led);
    EXPECT_EQ(QueryByte0(m_link), 0xd2) << "the firmware's answer to 48";
    EXPECT_EQ(QueryByte1(m_link), GetParam().freePins);
    // 17 and 19 go out as output values too, and must not be taken for flow control.
    for (const int value : {0, 17, 19, 60, 128, 200, 254, 255, 1}) {
        SetPwm(m_link, value);
        m_link.Delay(kSettleDelayMs);
        const Reading input1 = Timed(&ReadInput1);
        const Reading input2 = Timed(&ReadInput2);
        ASSERT_TRUE(input1.raw && input2.raw) << "output " << value;
        EXPECT_NEAR(*input1.raw, sim::AdcCounts(Model(sim::Circuit::Led, value).input1Mv), 1)
            << "output " << value;
        EXPECT_NEAR(*input2.raw, sim::AdcCounts(Model(sim::Circuit::Led, value).input2Mv), 1)
            << "output " << value;
    }
    Report();
    EXPECT_LT(m_worst, std::chrono::milliseconds(kReadTimeoutMs));
    EXPECT_FALSE((*m_port)->Halted());
    if (GetParam().chip == Chip::Attiny85) {
        // OSCCAL steps only once several measures agree, so these few exchanges take the
        // oscillator towards 8 MHz, never away (AttinyClockTest sees it get there).
        EXPECT_LE(std::abs((*m_port)->ClockHz() - 8e6),
                  8e6 * std::abs(GetParam().clockOffsetPercent) / 100.0 + 1.0);
    }
}

// Once per chip, at its nominal clock.
class FirmwareBytesTest : public FirmwareTest {};

// Input 1 charging through the RC circuit passes every count slowly near its end, among them
// 785 and 787: the replies 3 17 and 3 19.
TEST_P(FirmwareBytesTest, RepliesHoldingTheBytes17And19ArriveWhole) {
    Open(sim::Circuit::Rc);
    SetPwm(m_link, 255);
    std::vector<int> counts;
    const auto deadline = Link::Clock::now() + 30s;
    while ((counts.empty() || counts.back() < 790) && Link::Clock::now() < deadline) {
        const Reading reading = ReadInput1(m_link);
        ASSERT_TRUE(reading.raw) << "after " << counts.size() << " replies, fault "
                                 << static_cast<int>(reading.fault);
        counts.push_back(*reading.raw);
    }
    ASSERT_FALSE(counts.empty());
    ASSERT_GE(counts.back(), 790);
    EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end()));
    for (const int seen : {785, 787}) {
        EXPECT_NE(std::find(counts.begin(), counts.end(), seen), counts.end()) << seen;
    }
}

// The firmware's own commands, sent and read byte by byte.
class FirmwareV2Test : public FirmwareTest {
  protected:
    std::vector<int> Exchange(std::initializer_list<int> bytes, int replyBytes) {
        for (const int byte : bytes) {
            m_link.Send(byte);
        }
        std::vector<int> reply;
        for (int i = 0; i < replyBytes; ++i) {
            reply.push_back(m_link.Read());
        }
        return reply;
    }
    int Word(std::initializer_list<int> bytes) {
        const std::vector<int> reply = Exchange(bytes, 2);
        return reply[0] < 0 || reply[1] < 0 ? -1 : reply[0] * 256 + reply[1];
    }
    // Waits until the chip has been given `bytes` bytes in all, then for `time` of its own.
    void AwaitChip(int bytes, std::chrono::nanoseconds time) {
        ASSERT_TRUE(RunEventsUntil([&] { return (*m_port)->BytesToChip() >= bytes; }, 2s));
        const auto from = (*m_port)->ChipTime();
        ASSERT_TRUE(RunEventsUntil([&] { return (*m_port)->ChipTime() - from >= time; }, 10s));
    }
    void ExpectOutputs(double mv, double mv2, const std::string& what) {
        EXPECT_TRUE(RunEventsUntil([&] { return std::abs((*m_port)->OutputMv() - mv) < 1.0; }, 1s))
            << what << ": output " << (*m_port)->OutputMv() << " mV, not " << mv;
        if (GetParam().chip == Chip::Atmega328p) {
            EXPECT_TRUE(
                RunEventsUntil([&] { return std::abs((*m_port)->Output2Mv() - mv2) < 1.0; }, 1s))
                << what << ": output 2 " << (*m_port)->Output2Mv() << " mV, not " << mv2;
        }
    }
};

constexpr double kStepMv = 5000.0 / 255.0;
// Every 16th value, and those next to the ends.
const std::vector<int> kReadBackValues = {0,   1,   16,  32,  48,  64,  80,  96,  112, 128,
                                          144, 160, 176, 192, 208, 224, 240, 254, 255};

// Input 2 reads the buffer, so the averaged reading is the output as the converter sees it.
TEST_P(FirmwareV2Test, TheOutputReadsBackThroughItsFilterWithinHalfAStep) {
    Open(sim::Circuit::Led);
    for (const int value : kReadBackValues) {
        SetPwm(m_link, value);
        m_link.Delay(kSettleDelayMs);
        const int sum = Word({66});
        ASSERT_GE(sum, 0) << "output " << value;
        // libsimavr converts with 1023 steps to the reference.
        const double mv = sum / 16.0 * 5000.0 / 1023.0;
        EXPECT_NEAR(mv, value * kStepMv, kStepMv / 2) << "output " << value;
    }
}

TEST_P(FirmwareV2Test, AnArgumentThatDoesNotFollowWithin20MsIsDropped) {
    Open(sim::Circuit::Led);
    SetPwm(m_link, 100);
    const int given = (*m_port)->BytesToChip();
    m_link.Send(64);
    AwaitChip(given + 1, 40ms);
    // Taken as a command, not as the output's value.
    EXPECT_GE(Word({56}), 0);
    ExpectOutputs(100 * kStepMv, 0, "after the dropped 64");
}

// The disturbance comes between 64 and its value: taken for a byte, it would set the output
// (a glitch reads as 255, a BREAK as 0) and make the value a command.
TEST_P(FirmwareV2Test, AGlitchOrABreakOnTheLineChangesNothing) {
    Open(sim::Circuit::Led);
    for (const auto event : {avrsim::LineEvent::Glitch, avrsim::LineEvent::Break}) {
        const char* name = event == avrsim::LineEvent::Glitch ? "glitch" : "BREAK";
        SetPwm(m_link, 60);
        ExpectOutputs(60 * kStepMv, 0, name);
        (*m_port)->DisturbAfterNextByte(event);
        SetPwm(m_link, 150);
        ExpectOutputs(150 * kStepMv, 0, name);
        EXPECT_EQ(QueryByte0(m_link), 0xd2) << name;
        const Reading input2 = ReadInput2(m_link);
        ASSERT_TRUE(input2.raw) << name;
        EXPECT_NEAR(*input2.raw, sim::AdcCounts(Model(sim::Circuit::Led, 150).input2Mv), 1) << name;
    }
}

TEST_P(FirmwareV2Test, IdentifiesItselfItsChipAndItsFeatures) {
    Open(sim::Circuit::Led);
    const bool mega = GetParam().chip == Chip::Atmega328p;
    EXPECT_EQ(Exchange({48}, 1), std::vector<int>{0xd2});
    EXPECT_EQ(Exchange({73}, 6), (std::vector<int>{'D', 'R', 'V', 2, mega ? 2 : 1, mega ? 7 : 3}));
}

// The band-gap is kBandgapMv, not the nominal 1100 mV the firmware assumes until calibrated.
TEST_P(FirmwareV2Test, MeasuresTheSupplyWithinHalfAPerCentOnceCalibrated) {
    Open(sim::Circuit::Led);
    std::vector<int> reply = Exchange({83}, 3);
    ASSERT_EQ(reply.size(), 3u);
    EXPECT_EQ(reply[2], 0) << "not calibrated yet";
    EXPECT_NEAR(reply[0] * 256 + reply[1], 5000.0 * 1100.0 / avrsim::kBandgapMv, 30.0);
    EXPECT_EQ(Word({67, 2000 >> 8, 2000 & 0xff}), 0) << "a supply outside 2700..5500 mV";
    EXPECT_EQ(Exchange({83}, 3)[2], 0) << "a refusal changes nothing";

    const int bandgap = Word({67, 5000 >> 8, 5000 & 0xff});
    EXPECT_NEAR(bandgap, avrsim::kBandgapMv, avrsim::kBandgapMv * 0.005);
    for (const double supply : {4600.0, 5000.0, 5200.0}) {
        (*m_port)->SetSupplyMv(supply);
        reply = Exchange({83}, 3);
        ASSERT_TRUE(reply[0] >= 0 && reply[1] >= 0 && reply[2] >= 0) << supply;
        EXPECT_NEAR(reply[0] * 256 + reply[1], supply, supply * 0.005) << supply;
        EXPECT_EQ(reply[2], 1) << supply;
    }
}

TEST_P(FirmwareV2Test, AveragedReadingsAreTheSumOfSixteen) {
    Open(sim::Circuit::Led);
    for (const int value : {0, 90, 200, 255}) {
        SetPwm(m_link, value);
        m_link.Delay(kSettleDelayMs);
        const sim::NodeVoltages nodes = Model(sim::Circuit::Led, value);
        EXPECT_NEAR(Word({65}), 16 * sim::AdcCounts(nodes.input1Mv), 16) << "output " << value;
        EXPECT_NEAR(Word({66}), 16 * sim::AdcCounts(nodes.input2Mv), 16) << "output " << value;
    }
}

// On the ATmega328P a duty of v/255 within half a step for every 16th value, leaving the first
// output alone; the ATtiny85 reads the value byte and ignores it.
TEST_P(FirmwareV2Test, TheSecondOutputsDuty) {
    Open(sim::Circuit::Led);
    SetPwm(m_link, 70);
    if (GetParam().chip == Chip::Attiny85) {
        EXPECT_EQ(Exchange({80, 56}, 1), std::vector<int>{-1}) << "56 was the value";
        EXPECT_EQ(QueryByte0(m_link), 0xd2);
        ExpectOutputs(70 * kStepMv, 0, "after 80");
        return;
    }
    for (const int value : kReadBackValues) {
        m_link.Send(80);
        m_link.Send(value);
        ExpectOutputs(70 * kStepMv, value * kStepMv, "output 2 at " + std::to_string(value));
    }
}

INSTANTIATE_TEST_SUITE_P(Chips, FirmwareV2Test, ::testing::Values(kChips[0], kChips[1]),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Chips, FirmwareTest, ::testing::ValuesIn(kChips),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Chips, FirmwareBytesTest, ::testing::Values(kChips[0], kChips[1]),
                         [](const auto& info) { return std::string(info.param.name); });

// The ATtiny85's receiver on the line as the program drives it: bytes back to back with one stop
// bit, the oscillator up to 16 % off either way, OSCCAL as the datasheet has it.
class AttinyLine {
  public:
    // Once the chip has started up, as it has long before the PC opens its port.
    explicit AttinyLine(avrsim::Options options) : m_port(2, std::move(options)) {
        EXPECT_EQ(m_link.Open(kSettingsCom2), 2);
        m_link.SetTimeout(kReadTimeoutMs);
        EXPECT_TRUE(AwaitChip(0, 20ms));
    }
    avrsim::AvrInterface& Chip() { return *m_port.operator->(); }
    // Sends `bytes` at once, so that they follow each other with one stop bit, and reads the reply.
    std::vector<int> Exchange(std::initializer_list<int> bytes, int replyBytes) {
        for (const int byte : bytes) {
            m_link.Send(byte);
        }
        std::vector<int> reply;
        for (int i = 0; i < replyBytes; ++i) {
            reply.push_back(m_link.Read());
        }
        return reply;
    }
    // Waits until the chip has been given every byte sent so far, then for `time` of its own.
    bool AwaitChip(int bytes, std::chrono::nanoseconds time) {
        if (!RunEventsUntil([&] { return Chip().BytesToChip() >= bytes; }, 2s)) {
            return false;
        }
        const auto from = Chip().ChipTime();
        return RunEventsUntil([&] { return Chip().ChipTime() - from >= time; }, 10s);
    }
    // The start sequence and 48 at once, as the program identifies a board: answered, the
    // receiver is on the PC's bit time.
    bool Start() { return Exchange({18, 17, 1, 48}, 1) == std::vector<int>{0xd2}; }
    // A session's worth of exchanges, every command with its arguments in one go: the output set,
    // the supply calibrated, identification. Returns how many replies were wrong.
    int Session(int rounds) {
        int wrong = 0;
        for (int round = 0; round < rounds; ++round) {
            Exchange({64, 0x40 + round}, 0);
            const std::vector<int> bandgap = Exchange({67, 5000 >> 8, 5000 & 0xff}, 2);
            wrong += std::abs(bandgap[0] * 256 + bandgap[1] - avrsim::kBandgapMv) >
                     avrsim::kBandgapMv * 0.005;

            wrong += Exchange({48}, 1) != std::vector<int>{0xd2};
            wrong += Exchange({73}, 6) != std::vector<int>{'D', 'R', 'V', 2, 1, 3};
        }
        return wrong;
    }

  private:
    AvrPort m_port;
    TavrixLink m_link;
};

// What the harness sees of the trim: OSCCAL steps of one, within its factory half (bit 7 kept) and
// 0x20 of its factory value, or back to the value before.
void ExpectSoundTrim(const std::vector<int>& writes, int factory) {
    int previous = factory;
    for (const int value : writes) {
        EXPECT_EQ(value & 0x80, factory & 0x80) << "OSCCAL " << value << " left its range";
        EXPECT_EQ(std::abs(value - previous), 1) << "OSCCAL " << previous << " to " << value;
        EXPECT_LE(std::abs(value - factory), 0x20) << "OSCCAL " << value;
        previous = value;
    }
}

struct ClockRow {
    const char* name;
    double clockOffsetPercent;
};

void PrintTo(const ClockRow& row, std::ostream* out) {
    *out << row.name;
}

class AttinyClockTest : public ::testing::TestWithParam<ClockRow> {};

// Every reply's bit time, as the PC's UART sees it, is within 0.5 % of the PC's: the receiver
// measured the back-to-back bytes right. OSCCAL then brings the clock within its dead band of
// 8 MHz (0.72 %, one step 0.75 %), and a chip at exactly 8 MHz stays there.
TEST_P(AttinyClockTest, BackToBackBytesMeasureThePcsBitTimeAndTheTrimConverges) {
    AttinyLine line(avrsim::Options{.chip = Chip::Attiny85,
                                    .clockOffsetPercent = GetParam().clockOffsetPercent});
    ASSERT_TRUE(line.Start());
    EXPECT_EQ(line.Session(40), 0) << "wrong replies";
    const std::vector<double> errors = line.Chip().SentBitErrorsPercent();
    ASSERT_GE(errors.size(), 100u);
    double worst = 0.0;
    for (const double error : errors) {
        worst = std::max(worst, std::abs(error));
    }
    std::printf(
        "%s: %zu bytes sent, worst bit time %.3f %% off; clock %.3f %% off 8 MHz after "
        "%zu OSCCAL writes\n",
        GetParam().name, errors.size(), worst, ((line.Chip().ClockHz() / 8e6) - 1.0) * 100.0,
        line.Chip().OsccalWrites().size());
    EXPECT_LT(worst, 0.5);
    ExpectSoundTrim(line.Chip().OsccalWrites(), avrsim::kFactoryOsccal);
    EXPECT_NEAR(line.Chip().ClockHz(), 8e6, 8e6 * 0.0072);
    EXPECT_FALSE(line.Chip().Halted());
}

const ClockRow kClockRows[] = {{"slow16", -16.0}, {"slow10", -10.0}, {"slow5", -5.0},
                               {"nominal", 0.0},  {"fast5", 5.0},    {"fast10", 10.0},
                               {"fast16", 16.0}};
INSTANTIATE_TEST_SUITE_P(Clocks, AttinyClockTest, ::testing::ValuesIn(kClockRows),
                         [](const auto& info) { return std::string(info.param.name); });

// A 48 alone as the first byte after power-up, 10 % slow, reads as another byte with a bit time
// 12 % long. It must not stay the receiver's bit time: the start sequence and every command after
// it are answered on the PC's.
TEST(AttinyFirstByte, ALoneMisreadByteLocksNothing) {
    AttinyLine line(avrsim::Options{.chip = Chip::Attiny85, .clockOffsetPercent = -10.0});
    line.Exchange({48}, 0);
    ASSERT_TRUE(line.AwaitChip(1, 5ms));
    ASSERT_TRUE(line.Start());
    EXPECT_EQ(line.Session(3), 0) << "wrong replies";
    for (const double error : line.Chip().SentBitErrorsPercent()) {
        EXPECT_LT(std::abs(error), 0.5);
    }
}

struct OsccalRow {
    const char* name;
    int factory;
    double clockOffsetPercent;
    double stepPercent;
    // Where the trim must end: OSCCAL's value, or -1 when it must reach the dead band.
    int last;
};

void PrintTo(const OsccalRow& row, std::ostream* out) {
    *out << row.name;
}

class AttinyOsccalTest : public ::testing::TestWithParam<OsccalRow> {};

// Near the end of its range, OSCCAL stops there: past 0x7F (or below 0x80) lies the other range,
// some 37 % away, and below 0x00 the wrap to 0xFF. With steps coarser than the dead band is wide,
// the trim cannot land in it: it keeps the nearer value and stops, never see-saws.
TEST_P(AttinyOsccalTest, TheTrimStaysInItsRangeAndStopsWhereItCannotConverge) {
    const OsccalRow& row = GetParam();
    AttinyLine line(avrsim::Options{.chip = Chip::Attiny85,
                                    .clockOffsetPercent = row.clockOffsetPercent,
                                    .factoryOsccal = row.factory,
                                    .osccalStepPercent = row.stepPercent});
    ASSERT_TRUE(line.Start());
    EXPECT_EQ(line.Session(16), 0) << "wrong replies";
    const std::vector<int> writes = line.Chip().OsccalWrites();
    ExpectSoundTrim(writes, row.factory);
    ASSERT_FALSE(writes.empty());
    if (row.last >= 0) {
        EXPECT_EQ(writes.back(), row.last);
    }
    EXPECT_LE(writes.size(), static_cast<std::size_t>(std::abs(writes.back() - row.factory) + 2))
        << "the trim went back and forth";
    for (const double error : line.Chip().SentBitErrorsPercent()) {
        EXPECT_LT(std::abs(error), 0.5);
    }
}

const OsccalRow kOsccalRows[] = {
    {"top_of_the_lower_range", 0x7a, -10.0, avrsim::kOsccalStepPercent, 0x7f},
    {"bottom_of_the_upper_range", 0x85, 8.0, avrsim::kOsccalStepPercent, 0x80},
    {"bottom_of_the_lower_range", 0x03, 6.0, avrsim::kOsccalStepPercent, 0x00},
    {"steps_coarser_than_the_dead_band", 0x60, 1.2, 1.9, 0x5f},
};
INSTANTIATE_TEST_SUITE_P(Osccal, AttinyOsccalTest, ::testing::ValuesIn(kOsccalRows),
                         [](const auto& info) { return std::string(info.param.name); });

QString StatusOf(MainWindow& window) {
    return window.findChild<QLabel*>(QStringLiteral("StatusLine"))->text();
}

// The board resets as the window opens its port and is silent in its bootloader: the zero
// output, the start sequence and the output set meanwhile are lost. The window says "no
// answer", then "connected" once the board is back, and the output it shows is the chip's.
TEST(ResetOnOpen, StatusGoesThroughNoAnswerToConnectedAndTheOutputIsRight) {
    AvrPort com2(2,
                 avrsim::Options{
                     .chip = Chip::Atmega328p, .circuit = sim::Circuit::Led, .resetOnOpen = true});
    RecordingLink link;
    MessageBoxWatcher boxes;
    MainWindow window(link);
    window.Load();
    window.findChild<QScrollBar*>(QStringLiteral("HScroll1"))->setValue(200);
    ASSERT_TRUE(
        RunEventsUntil([&] { return StatusOf(window).endsWith(QLatin1String("no answer")); }, 2s));
    const auto silent = std::chrono::steady_clock::now();
    ASSERT_TRUE(
        RunEventsUntil([&] { return StatusOf(window).endsWith(QLatin1String("connected")); }, 4s));
    EXPECT_LT(std::chrono::steady_clock::now() - silent, 2s);
    EXPECT_EQ(com2->Resets(), 1);
    // The filter settles within a few of its 10 ms time constants.
    const double wanted = 200 * 5000.0 / 255.0;
    EXPECT_TRUE(RunEventsUntil([&] { return std::abs(com2->OutputMv() - wanted) < 5.0; }, 1s))
        << com2->OutputMv() << " mV";
}

// The band-gap's calibration lives in the EEPROM: it holds after the board resets as its port
// opens again.
TEST(ResetOnOpen, TheSupplysCalibrationOutlivesAReset) {
    AvrPort com2(2, avrsim::Options{.chip = Chip::Atmega328p, .resetOnOpen = true});
    const auto openAndAwaitTheBoard = [](TavrixLink& link) {
        ASSERT_EQ(link.Open(kSettingsCom2), 2);
        link.SetTimeout(100);
        const auto deadline = Link::Clock::now() + 5s;
        while (QueryByte0(link) != 0xd2 && Link::Clock::now() < deadline) {
        }
        link.ClearInput();
        link.SetTimeout(kReadTimeoutMs);
    };
    TavrixLink link;
    openAndAwaitTheBoard(link);
    ASSERT_EQ(com2->Resets(), 1);
    for (const int byte : {67, 5000 >> 8, 5000 & 0xff}) {
        link.Send(byte);
    }
    const int high = link.Read();
    const int bandgap = high * 256 + link.Read();
    EXPECT_NEAR(bandgap, avrsim::kBandgapMv, avrsim::kBandgapMv * 0.005);
    link.Close();

    openAndAwaitTheBoard(link);
    ASSERT_EQ(com2->Resets(), 2);
    link.Send(83);
    std::vector<int> reply;
    for (int i = 0; i < 3; ++i) {
        reply.push_back(link.Read());
    }
    ASSERT_TRUE(reply[0] >= 0 && reply[1] >= 0);
    EXPECT_NEAR(reply[0] * 256 + reply[1], 5000, 25);
    EXPECT_EQ(reply[2], 1) << "calibrated";
}

// A current sweep of the simulated LED on the ATtiny85, for its first 110 steps (to 2.16 V and
// about half a milliampere, past the knee): every tick a point, on the LED's curve.
TEST(AvrWindow, CurrentSweepOfTheLedOnTheAttiny85DrawsItsCurve) {
    AvrPort com2(2, avrsim::Options{.chip = Chip::Attiny85, .circuit = sim::Circuit::Led});
    RecordingLink link;
    MessageBoxWatcher boxes;
    MainWindow window(link);
    window.Load();
    window.findChild<QPushButton*>(QStringLiteral("Command3"))->click();
    constexpr std::size_t kSteps = 110;
    ASSERT_TRUE(
        RunEventsUntil([&] { return window.recorder().Data().points.size() >= kSteps; }, 40s));
    window.findChild<QPushButton*>(QStringLiteral("Command2"))->click();

    const auto& points = window.recorder().Data().points;
    ASSERT_GE(points.size(), kSteps);
    int onTheKnee = 0;
    for (std::size_t i = 0; i < kSteps; ++i) {
        const CurvePoint& point = points[i];
        ASSERT_TRUE(point.Real() && point.raw1) << "step " << i;
        EXPECT_NEAR(*point.raw1, sim::AdcCounts(Model(sim::Circuit::Led, point.output).input1Mv), 1)
            << "step " << i << ", output " << point.output;
        // The current is the output minus input 1 across 1 kOhm, both read to about 5 mV.
        if (*point.y > 0.1) {
            ++onTheKnee;
            EXPECT_NEAR(*point.x, sim::LedForwardMv(*point.y) / 1000.0, 0.03)
                << "step " << i << ": " << *point.y << " mA";
        }
    }
    EXPECT_GT(onTheKnee, 10);
    const auto& items = window.findChild<ChartSurface*>(QStringLiteral("Picture5"))->Items();
    EXPECT_GT(items.size(), 70 + kSteps / 2) << "the frame and the curve's segments";
}

// The command line: bad arguments end it at once with status 2; otherwise it serves the firmware
// at its link until SIGTERM, which removes the link.
TEST(AvrSimCommandLine, RefusesBadArgumentsAndServesAtItsLink) {
    for (const char* args :
         {"--chip attiny84", "--clock-offset 30", "--clock-offset x", "--supply 6000",
          "--supply 5V", "--chip atmega328p --clock-offset 2", "--reset-on-open", "--link"}) {
        const std::string command =
            std::string(DRAVOSTA_AVRSIM_BINARY) + " " + args + " >/dev/null 2>&1";
        const int status = std::system(command.c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << args;
    }

    const std::string link = "/tmp/dravosta-avrsim-test-" + std::to_string(::getpid());
    std::vector<std::string> args{
        DRAVOSTA_AVRSIM_BINARY, "--chip", "atmega328p", "--supply", "4700", "--link", link};
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
    const bool linked = RunEventsUntil(
        [&] { return std::filesystem::is_symlink(std::filesystem::symlink_status(link)); }, 5s);
    if (linked) {
        ::setenv("TAVRIX_COM2", link.c_str(), 1);
        TavrixLink port;
        EXPECT_EQ(port.Open(kSettingsCom2), 2);
        port.SetTimeout(kReadTimeoutMs);
        EXPECT_EQ(QueryByte0(port), 0xd2);
        // Not calibrated: the nominal band-gap against a supply of 4700 mV.
        port.Send(83);
        const int high = port.Read();
        const int low = port.Read();
        EXPECT_NEAR(high * 256 + low, 4700 * 1100 / avrsim::kBandgapMv, 25);
        EXPECT_EQ(port.Read(), 0);
        port.Close();
        ::unsetenv("TAVRIX_COM2");
    }
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(linked);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
}

}  // namespace
}  // namespace dravosta::test
