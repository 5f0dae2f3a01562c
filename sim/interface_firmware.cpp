// SPDX-License-Identifier: GPL-3.0-or-later
// The virtual interface's firmware and the board it runs on: the original commands and those of
// protocol version 2, the outputs, the circuit behind them and the converter that reads it, the
// supply and its calibration.
#include "sim/virtual_interface.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "sim/interface_state.h"

namespace dravosta::sim {

namespace {

constexpr std::array kBoards{
    BoardEntry{Board::Original, "original", 0, 0},
    BoardEntry{Board::V2Attiny85, "v2-attiny85", 1, kFeatureSupply | kFeatureAveraged},
    BoardEntry{Board::V2Atmega328p, "v2-atmega328p", 2,
               kFeatureSupply | kFeatureAveraged | kFeatureOutput2},
};

// The outputs' 10 kOhm / 1 uF.
constexpr double kFilterTauS = 10e3 * 1e-6;
// By then a filter's step has decayed to e^-30 of itself: the drive holds still.
constexpr std::chrono::milliseconds kFilterSettled{300};
// SlowLed's steps while its drive moves: short beside both time constants.
constexpr std::chrono::microseconds kPartStep{250};

double Seconds(Clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

// Where in its period the PWM stands after `elapsed`, in seconds.
double PwmPhase(Clock::duration elapsed) {
    return Seconds(elapsed % std::chrono::duration_cast<Clock::duration>(kPwmPeriod));
}

// The filter's voltage in the periodic steady state of the PWM at `value`, `phaseS` into its
// period: high for value/255 of it from its start, then low. From the lowest point vmin the
// voltage charges towards the supply while high and decays towards 0 while low, and returns to
// vmin at the period's end. (The ATmega328P's phase-correct mode centres the high part in the
// period, which moves the phase and nothing else.)
double PwmResponseMv(int value, double supplyMv, double phaseS) {
    const double periodS = Seconds(kPwmPeriod);
    const double highS = periodS * value / 255.0;
    const double riseDecay = std::exp(-highS / kFilterTauS);
    const double fallDecay = std::exp(-(periodS - highS) / kFilterTauS);
    const double lowestMv =
        supplyMv * (1.0 - riseDecay) * fallDecay / (1.0 - riseDecay * fallDecay);
    if (phaseS < highS) {
        return supplyMv - (supplyMv - lowestMv) * std::exp(-phaseS / kFilterTauS);
    }
    const double highestMv = supplyMv - (supplyMv - lowestMv) * riseDecay;
    return highestMv * std::exp(-(phaseS - highS) / kFilterTauS);
}

}  // namespace

void CheckInput(int input) {
    if (input != 1 && input != 2) {
        throw std::invalid_argument("the interface has inputs 1 and 2 only");
    }
}

const BoardEntry& BoardEntryFor(Board board) {
    return *std::find_if(kBoards.begin(), kBoards.end(),
                         [board](const BoardEntry& entry) { return entry.board == board; });
}

void CheckSupply(double volts) {
    if (!(volts >= kMinSupplyV && volts <= kMaxSupplyV)) {
        throw std::invalid_argument("a supply is from 2.7 to 5.5 V");
    }
}

Options Checked(Options options) {
    CheckSupply(options.supplyV);
    if (!(options.bandGapV >= kMinBandGapV && options.bandGapV <= kMaxBandGapV)) {
        throw std::invalid_argument("a band-gap is from 0.9 to 1.3 V");
    }
    return options;
}

void VirtualInterface::State::Act(std::uint8_t value, Clock::time_point at) {
    m_log.push_back({value, at});
    m_receivedChanged.notify_all();
    m_command = value;
    if (m_options.board != Board::Original && ActV2(value, at)) {
        return;
    }

    if (m_awaitingOutputValue) {
        m_awaitingOutputValue = false;
        SetOutput(value, at);
        return;
    }
    switch (value) {
        case kSetOutput:
            m_awaitingOutputValue = true;
            break;
        case kReadInput1:
            ReplyReading(1, at);
            break;
        case kReadInput2:
            ReplyReading(2, at);
            break;
        case kReadVersion:
            Reply({kFirmwareVersion}, at);
            break;
        case kReadBoardId:
            Reply({kBoardId}, at);
            break;
        default:
            // The start sequence 18 17 1 needs no reply, and the firmware ignores what it
            // does not know.
            break;
    }
}

void VirtualInterface::State::ReplyReading(int input, Clock::time_point at) {
    if (!m_answering) {
        return;
    }
    const auto& override = m_overrides[static_cast<std::size_t>(input - 1)];
    const int raw = override ? *override : CircuitReading(input, at);
    Reply({static_cast<std::uint8_t>((raw / 256) & 0xFF), static_cast<std::uint8_t>(raw % 256)},
          at);
}

void VirtualInterface::State::SetOutput(int value, Clock::time_point at) {
    AdvanceRc(at);
    AdvancePart(at);
    Retarget(0, value, SupplyMv(), at);
    m_output = value;
}

void VirtualInterface::State::AdvanceRc(Clock::time_point at) {
    if (at <= m_rcTime) {
        return;
    }
    m_rcNodeMv =
        RcStep(m_rcNodeMv, OutputMv(), std::chrono::duration<double>(at - m_rcTime).count());
    m_rcTime = at;
}

double VirtualInterface::State::DrivenMv(int output, Clock::time_point at, bool ripple) const {
    const int value = output == 0 ? m_output : m_output2;
    if (!m_filtered) {
        return value * SupplyMv() / 255.0;
    }
    const Filter& filter = m_filters[static_cast<std::size_t>(output)];
    const double mean = filter.value * filter.supplyMv / 255.0;
    const double periodic =
        ripple ? PwmResponseMv(filter.value, filter.supplyMv, PwmPhase(at - m_pwmEpoch)) : mean;
    const double since = std::max(0.0, Seconds(at - filter.since));
    return periodic + filter.decayMv * std::exp(-since / kFilterTauS);
}

void VirtualInterface::State::Retarget(int output, int value, double supplyMv,
                                       Clock::time_point at) {
    if (!m_filtered) {
        return;
    }
    const double now = DrivenMv(output, at, true);
    Filter& filter = m_filters[static_cast<std::size_t>(output)];
    filter = {value, supplyMv, 0.0, at};
    filter.decayMv = now - PwmResponseMv(value, supplyMv, PwmPhase(at - m_pwmEpoch));
}

// SlowLed's input 1 heads for the LED's voltage at what the output drives, in steps short
// enough to follow a filter that is still settling, and in one step once the drive holds still.
void VirtualInterface::State::AdvancePart(Clock::time_point at) {
    if (m_circuit != Circuit::SlowLed) {
        m_partTime = std::max(m_partTime, at);
        return;
    }
    const Clock::time_point settled =
        m_filtered ? m_filters[0].since + kFilterSettled : Clock::time_point{};
    while (m_partTime < at) {
        const Clock::time_point next =
            m_partTime < settled ? std::min(at, m_partTime + kPartStep) : at;
        const Clock::time_point middle = m_partTime + (next - m_partTime) / 2;
        const double targetMv = SteadyState(Circuit::SlowLed, DrivenMv(0, middle, false)).input1Mv;
        m_partMv =
            targetMv + (m_partMv - targetMv) * std::exp(-Seconds(next - m_partTime) / kSlowLedTauS);
        m_partTime = next;
    }
}

double VirtualInterface::State::NodeMv(int input, Clock::time_point at) {
    AdvanceRc(at);
    AdvancePart(at);
    return NodeAt(input, at, false);
}

double VirtualInterface::State::NodeAt(int input, Clock::time_point at, bool ripple) const {
    const Drive drive{.outputMv = DrivenMv(0, at, ripple),
                      .output2Mv = DrivenMv(1, at, ripple),
                      .supplyMv = SupplyMv()};
    NodeVoltages nodes = SteadyState(m_circuit, drive);
    if (m_circuit == Circuit::Rc) {
        nodes.input1Mv = m_rcNodeMv;
    } else if (m_circuit == Circuit::SlowLed) {
        nodes.input1Mv = m_partMv;
    }
    return input == 1 ? nodes.input1Mv : nodes.input2Mv;
}

// One conversion against the supply, noise included.
int VirtualInterface::State::Conversion(double millivolts) {
    int counts = AdcCounts(millivolts, SupplyMv());
    if (m_options.noiseCounts > 0) {
        std::uniform_int_distribution<int> noise(-m_options.noiseCounts, m_options.noiseCounts);
        counts = std::clamp(counts + noise(m_rng), 0, 1023);
    }
    return counts;
}

// One of the conversions that are summed: the noise is on the voltage before the converter
// rounds it, as a real converter's is, so that the mean of several resolves below a step.
int VirtualInterface::State::DitheredConversion(double millivolts) {
    const double supplyMv = SupplyMv();
    double counts = millivolts * 1023.0 / supplyMv;
    if (m_options.noiseCounts > 0) {
        std::uniform_real_distribution<double> noise(-m_options.noiseCounts, m_options.noiseCounts);
        counts += noise(m_rng);
    }
    return AdcCounts(counts * supplyMv / 1023.0, supplyMv);
}

int VirtualInterface::State::CircuitReading(int input, Clock::time_point at) {
    return Conversion(NodeMv(input, at));
}

bool VirtualInterface::State::ActV2(std::uint8_t value, Clock::time_point at) {
    if (m_argument) {
        if (at - m_argument->last <= kArgumentTimeout) {
            m_argument->bytes.push_back(value);
            m_argument->last = at;
            if (m_argument->bytes.size() == m_argument->needed) {
                const PendingArgument complete = std::move(*m_argument);
                m_argument.reset();
                CompleteV2(complete, at);
            }
            return true;
        }
        // Too late: the command is dropped, and this byte is the next command.
        m_argument.reset();
    }
    const BoardEntry& board = BoardEntryFor(m_options.board);
    switch (value) {
        case kReadVersion:
            Reply({kV2Signature}, at);
            return true;
        case kIdentify:
            Reply({'D', 'R', 'V', m_protocolVersion.value_or(kProtocolVersion), board.chip,
                   board.features},
                  at);
            return true;
        case kReadSupply:
            ReplySupply(at);
            return true;
        case kAveragedInput1:
            ReplyAveraged(1, at);
            return true;
        case kAveragedInput2:
            ReplyAveraged(2, at);
            return true;
        case kSetOutput:
        case kSetOutput2:
            m_argument = PendingArgument{value, 1, {}, at};
            return true;
        case kCalibrate:
            m_argument = PendingArgument{value, 2, {}, at};
            return true;
        default:
            return false;
    }
}

void VirtualInterface::State::CompleteV2(const PendingArgument& argument, Clock::time_point at) {
    switch (argument.command) {
        case kSetOutput:
            SetOutput(argument.bytes[0], at);
            break;
        case kSetOutput2:
            if (BoardEntryFor(m_options.board).features & kFeatureOutput2) {
                AdvanceRc(at);
                Retarget(1, argument.bytes[0], SupplyMv(), at);
                m_output2 = argument.bytes[0];
            }
            break;
        case kCalibrate:
            m_command = argument.command;
            ReplyCalibration(256 * argument.bytes[0] + argument.bytes[1], at);
            break;
        default:
            break;
    }
}

void VirtualInterface::State::ReplyAveraged(int input, Clock::time_point at) {
    if (!m_answering) {
        return;
    }
    int sum = 0;
    if (const auto& override = m_overrides[static_cast<std::size_t>(input - 1)]) {
        sum = kConversionsAveraged * *override;
    } else {
        const double millivolts = NodeMv(input, at);
        for (int i = 0; i < kConversionsAveraged; ++i) {
            // Behind a filter each conversion holds the voltage of its own moment.
            sum += DitheredConversion(m_filtered ? NodeAt(input, at + i * kConversionTime, false)
                                                 : millivolts);
        }
    }
    Reply({static_cast<std::uint8_t>((sum >> 8) & 0xFF), static_cast<std::uint8_t>(sum & 0xFF)},
          at);
}

// The firmware's way to the supply: the band-gap converted against it, 16 times.
int VirtualInterface::State::BandGapConversionSum() {
    int sum = 0;
    for (int i = 0; i < kConversionsAveraged; ++i) {
        sum += DitheredConversion(1000.0 * m_options.bandGapV);
    }
    return sum;
}

void VirtualInterface::State::ReplySupply(Clock::time_point at) {
    if (!m_answering) {
        return;
    }
    const int bandGapMv = m_bandGapMv.value_or(kNominalBandGapMv);
    const int sum = std::max(1, BandGapConversionSum());
    const long supplyMv = m_supplyReply.value_or(std::min<long>(
        0xFFFF, std::lround(static_cast<double>(bandGapMv) * 1023.0 * kConversionsAveraged / sum)));
    Reply({static_cast<std::uint8_t>(supplyMv >> 8), static_cast<std::uint8_t>(supplyMv & 0xFF),
           static_cast<std::uint8_t>(m_bandGapMv ? 1 : 0)},
          at);
}

void VirtualInterface::State::ReplyCalibration(int trueSupplyMv, Clock::time_point at) {
    int bandGapMv = 0;
    if (trueSupplyMv >= kCalibrationMinSupplyMv && trueSupplyMv <= kCalibrationMaxSupplyMv) {
        const int sum = BandGapConversionSum();
        const long measured =
            std::lround(static_cast<double>(trueSupplyMv) * sum / (1023.0 * kConversionsAveraged));
        if (measured >= kCalibrationMinBandGapMv && measured <= kCalibrationMaxBandGapMv) {
            bandGapMv = static_cast<int>(measured);
            m_bandGapMv = bandGapMv;
        }
    }
    Reply({static_cast<std::uint8_t>(bandGapMv >> 8), static_cast<std::uint8_t>(bandGapMv & 0xFF)},
          at);
}

void VirtualInterface::OverrideSupplyReply(std::optional<int> millivolts) {
    if (millivolts && (*millivolts < 0 || *millivolts > 0xFFFF)) {
        throw std::invalid_argument("a supply reply is from 0 to 65535 mV");
    }
    std::lock_guard lock(m_state->m_mutex);
    m_state->m_supplyReply = millivolts;
}

void VirtualInterface::OverrideProtocolVersion(std::optional<int> version) {
    if (version && (*version < 0 || *version > 255)) {
        throw std::invalid_argument("a protocol version is one byte, 0 to 255");
    }
    std::lock_guard lock(m_state->m_mutex);
    m_state->m_protocolVersion =
        version ? std::optional<std::uint8_t>(static_cast<std::uint8_t>(*version)) : std::nullopt;
}

void VirtualInterface::OverrideInput(int input, std::optional<int> raw) {
    CheckInput(input);
    std::lock_guard lock(m_state->m_mutex);
    m_state->m_overrides[static_cast<std::size_t>(input - 1)] = raw;
}

void VirtualInterface::SetCircuit(Circuit circuit) {
    std::lock_guard lock(m_state->m_mutex);
    if (circuit == Circuit::Rc && m_state->m_circuit != Circuit::Rc) {
        m_state->m_rcNodeMv = 0.0;
        m_state->m_rcTime = Clock::now();
    }
    if (circuit == Circuit::SlowLed && m_state->m_circuit != Circuit::SlowLed) {
        m_state->m_partMv = 0.0;
        m_state->m_partTime = Clock::now();
    }
    m_state->m_circuit = circuit;
}

int VirtualInterface::Output() const {
    std::lock_guard lock(m_state->m_mutex);
    return m_state->m_output;
}

int VirtualInterface::Reading(int input) {
    CheckInput(input);
    std::lock_guard lock(m_state->m_mutex);
    return m_state->CircuitReading(input, Clock::now());
}

double VirtualInterface::InputMv(int input, std::chrono::steady_clock::time_point at) {
    CheckInput(input);
    std::lock_guard lock(m_state->m_mutex);
    m_state->NodeMv(input, at);
    return m_state->NodeAt(input, at, true);
}

void VirtualInterface::SetSupply(double volts) {
    CheckSupply(volts);
    std::lock_guard lock(m_state->m_mutex);
    // The RC node, the part and the filters have followed the old supply until now.
    const Clock::time_point now = Clock::now();
    State& state = *m_state;
    state.AdvanceRc(now);
    state.AdvancePart(now);
    state.Retarget(0, state.m_output, 1000.0 * volts, now);
    state.Retarget(1, state.m_output2, 1000.0 * volts, now);
    state.m_supplyV = volts;
}

int VirtualInterface::Output2() const {
    std::lock_guard lock(m_state->m_mutex);
    return m_state->m_output2;
}

std::optional<int> VirtualInterface::CalibratedBandGapMv() const {
    std::lock_guard lock(m_state->m_mutex);
    return m_state->m_bandGapMv;
}

std::string_view BoardName(Board board) {
    return BoardEntryFor(board).name;
}

std::optional<Board> BoardFromName(std::string_view name) {
    for (const BoardEntry& entry : kBoards) {
        if (entry.name == name) {
            return entry.board;
        }
    }
    return std::nullopt;
}

const std::vector<Board>& AllBoards() {
    static const std::vector<Board> boards = [] {
        std::vector<Board> all;
        for (const BoardEntry& entry : kBoards) {
            all.push_back(entry.board);
        }
        return all;
    }();
    return boards;
}

}  // namespace dravosta::sim
