// SPDX-License-Identifier: GPL-3.0-or-later
// The virtual interface's insides, shared by its three files and by nothing else: the commands'
// bytes, the line's and the pty's small types, and the state the worker and every public member
// work on under its one mutex. virtual_interface.cpp makes and plugs the pty, interface_line.cpp
// runs the worker and the line with its faults, interface_firmware.cpp acts on the commands and
// models the board behind them.
#ifndef DRAVOSTA_SIM_INTERFACE_STATE_H
#define DRAVOSTA_SIM_INTERFACE_STATE_H

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "sim/virtual_interface.h"

namespace dravosta::sim {

using Clock = std::chrono::steady_clock;

constexpr std::uint8_t kSetOutput = 64;
constexpr std::uint8_t kReadInput1 = 56;
constexpr std::uint8_t kReadInput2 = 57;
constexpr std::uint8_t kReadVersion = 48;
constexpr std::uint8_t kReadBoardId = 49;

// Protocol version 2.
constexpr std::uint8_t kIdentify = 73;
constexpr std::uint8_t kReadSupply = 83;
constexpr std::uint8_t kCalibrate = 67;
constexpr std::uint8_t kAveragedInput1 = 65;
constexpr std::uint8_t kAveragedInput2 = 66;
constexpr std::uint8_t kSetOutput2 = 80;
constexpr std::uint8_t kProtocolVersion = 2;
constexpr std::uint8_t kFeatureSupply = 1;
constexpr std::uint8_t kFeatureAveraged = 2;
constexpr std::uint8_t kFeatureOutput2 = 4;
constexpr int kConversionsAveraged = 16;
constexpr int kNominalBandGapMv = 1100;
constexpr int kCalibrationMinSupplyMv = 2700;
constexpr int kCalibrationMaxSupplyMv = 5500;
constexpr int kCalibrationMinBandGapMv = 1000;
constexpr int kCalibrationMaxBandGapMv = 1200;

// After the master reports a hang-up or a read error, it is left alone this long, so that a
// condition that persists cannot turn the worker into a busy loop.
constexpr std::chrono::milliseconds kMasterRest{10};

// Unsolicited bytes: the worker wakes for them at most this often and sends what is due...
constexpr std::chrono::milliseconds kUnsolicitedTick{1};
// ...forgets those more than this overdue (after a stall), rather than sending a burst...
constexpr std::chrono::milliseconds kUnsolicitedCatchUp{20};
// ...and loses one that would find this many bytes still waiting to be written.
constexpr std::size_t kUnsolicitedBacklog = 64;
constexpr double kMaxUnsolicitedRate = 1'000'000.0;

[[noreturn]] void ThrowErrno(const char* what);
void CheckInput(int input);

struct BoardEntry {
    Board board;
    std::string_view name;
    std::uint8_t chip;  // in the reply to 73; 0 for the original interface
    std::uint8_t features;
};

const BoardEntry& BoardEntryFor(Board board);
void CheckSupply(double volts);
// The options, or std::invalid_argument for a supply or a band-gap out of range.
Options Checked(Options options);

// A command of a v2 board waiting for its argument bytes.
struct PendingArgument {
    std::uint8_t command;
    std::size_t needed;
    std::vector<std::uint8_t> bytes;
    Clock::time_point last;  // when the byte before the next one came
};

struct IncomingByte {
    std::uint8_t value;
    Clock::time_point completion;
};

struct ReplyByte {
    std::uint8_t value;
    Clock::time_point departure;
};

struct ReplyFault {
    bool drop = false;
    Clock::duration delay{};
};

struct Pty {
    int masterFd = -1;
    int slaveFd = -1;
    std::string slavePath;
};

void ClosePty(Pty& pty);
// A new pty, raw at 9600 baud, its master non-blocking; closed again when a step fails.
Pty OpenPty();
// Throws unless `link` is free or a symlink, which we may replace.
void CheckLinkReplaceable(const std::string& link);
// Points `link` at `target` with a fresh link renamed over the path, so that it never dangles
// in between; replaces a symlink but nothing else.
void MakeLink(const std::string& link, const std::string& target);
// Removes `link` unless someone has meanwhile pointed it elsewhere.
void RemoveLink(const std::string& link, const std::string& target);

struct VirtualInterface::State {
    explicit State(Options options)
        : m_options(std::move(options)), m_unsolicitedRng(m_options.seed), m_rng(m_options.seed) {}
    ~State();
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    void Open();
    void Start();
    void Unplug(std::unique_lock<std::mutex>& lock);
    void Wake();
    void Run();

    void Receive(std::uint8_t value, Clock::time_point readAt);
    void Act(std::uint8_t value, Clock::time_point at);
    void Reply(std::initializer_list<std::uint8_t> bytes, Clock::time_point at);
    void ReplyReading(int input, Clock::time_point at);
    void ReleaseDue(Clock::time_point now);
    bool ReleaseUnsolicited(Clock::time_point at);
    void Flush();
    void ReadMaster(short revents, Clock::time_point now);
    std::optional<Clock::time_point> NextEvent(Clock::time_point now) const;

    void SetOutput(int value, Clock::time_point at);
    double SupplyMv() const { return 1000.0 * m_supplyV; }
    double OutputMv() const { return m_output * SupplyMv() / 255.0; }
    void AdvanceRc(Clock::time_point at);
    // What output 1 or 2 drives at `at`: its value at once, or with m_filtered the filter's
    // voltage then, its ripple included or not.
    double DrivenMv(int output, Clock::time_point at, bool ripple) const;
    // Starts output 1 or 2's filter from where it stands at `at` towards `value` at the supply.
    void Retarget(int output, int value, double supplyMv, Clock::time_point at);
    void AdvancePart(Clock::time_point at);
    // Advances the circuit to `at`, then gives the node as the converter takes it; NodeAt gives
    // it at `at` as the circuit stands, with the PWM's ripple or without.
    double NodeMv(int input, Clock::time_point at);
    double NodeAt(int input, Clock::time_point at, bool ripple) const;
    int Conversion(double millivolts);
    int DitheredConversion(double millivolts);
    int CircuitReading(int input, Clock::time_point at);

    // Protocol version 2: false for a byte that the original commands handle.
    bool ActV2(std::uint8_t value, Clock::time_point at);
    void CompleteV2(const PendingArgument& argument, Clock::time_point at);
    void ReplyAveraged(int input, Clock::time_point at);
    void ReplySupply(Clock::time_point at);
    void ReplyCalibration(int trueSupplyMv, Clock::time_point at);
    int BandGapConversionSum();

    const Options m_options;
    Clock::duration m_byteTime =
        m_options.realtime ? Clock::duration{kByteTime} : Clock::duration{};
    Pty m_pty;
    // Counts the ptys made, so that the worker never acts on a poll of one since closed.
    std::uint64_t m_ptyGeneration = 0;
    int m_wakeFd = -1;
    std::thread m_worker;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_receivedChanged;
    bool m_stopping = false;
    // The worker is in ppoll(), perhaps on the master; it holds the descriptor's file until it
    // returns, and a master closed meanwhile would hang up only then.
    bool m_polling = false;
    std::uint64_t m_pollsDone = 0;
    std::condition_variable m_pollDone;
    bool m_pluggedIn = false;
    bool m_answering = true;
    Clock::duration m_replyDelay{};
    Clock::duration m_replyPace{};
    Clock::duration m_inOrderDelay{};
    // With m_inOrderDelay, the firmware takes up no command before its last reply has left.
    Clock::time_point m_busyUntil{};
    int m_dropEvery = 0;
    std::uint64_t m_repliesSinceDropEvery = 0;
    // The command whose reply is being made, and the one whose replies leave late.
    std::uint8_t m_command = 0;
    std::optional<std::uint8_t> m_lateCommand;
    Clock::duration m_lateCommandDelay{};
    std::optional<int> m_supplyReply;
    std::optional<std::uint8_t> m_protocolVersion;
    Clock::duration m_unsolicitedInterval{};  // zero: none
    Clock::time_point m_unsolicitedNext{};
    std::mt19937 m_unsolicitedRng;
    Clock::time_point m_masterRestUntil{};

    Circuit m_circuit = m_options.circuit;
    int m_output = 0;
    bool m_awaitingOutputValue = false;
    std::array<std::optional<int>, 2> m_overrides{};
    std::mt19937 m_rng;
    double m_rcNodeMv = 0.0;
    Clock::time_point m_rcTime = Clock::now();
    // SlowLed's input 1 and when it stood there.
    double m_partMv = 0.0;
    Clock::time_point m_partTime = Clock::now();

    // A v2 board's outputs in time, with realtime only: each filter's voltage is the PWM's
    // periodic response at its value plus a decay of `decayMv` from `since` with the filter's
    // time constant, which is exact for a first-order filter between two changes.
    struct Filter {
        int value = 0;
        double supplyMv = 0.0;
        double decayMv = 0.0;
        Clock::time_point since{};
    };
    const bool m_filtered = m_options.board != Board::Original && m_options.realtime;
    // The PWM's counter started here; its period's phase is counted from it.
    const Clock::time_point m_pwmEpoch = Clock::now();
    std::array<Filter, 2> m_filters{Filter{.supplyMv = 1000.0 * m_options.supplyV},
                                    Filter{.supplyMv = 1000.0 * m_options.supplyV}};

    std::deque<IncomingByte> m_incoming;
    Clock::time_point m_lastCompletion{};
    std::deque<ReplyByte> m_replies;
    // When the line is free again for a reply byte, and when the last reply byte and the last
    // unsolicited byte went, so that with realtime the two streams share one line.
    Clock::time_point m_lastDeparture{};
    Clock::time_point m_lastReleased{};
    std::vector<std::uint8_t> m_outgoing;
    std::uint64_t m_repliesGenerated = 0;
    std::map<std::uint64_t, ReplyFault> m_faults;

    std::vector<ReceivedByte> m_log;

    double m_supplyV = m_options.supplyV;
    int m_output2 = 0;
    std::optional<PendingArgument> m_argument;
    // The board's EEPROM: kept across unplugging and reopening, for the interface's lifetime.
    std::optional<int> m_bandGapMv;
};

}  // namespace dravosta::sim

#endif
