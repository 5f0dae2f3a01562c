// SPDX-License-Identifier: GPL-3.0-or-later
// The virtual measurement interface: the ATtiny85 firmware emulated on the master side of a
// pseudo-terminal, with a circuit behind its output, so that the program and every test run on
// the real serial path without hardware.
//
// Firmware: 64 v sets the output to v (0 to 255 for 0 to 5000 mV); 56 and 57 answer the readings
// of input 1 and input 2 as two bytes, high byte first; 48 answers kFirmwareVersion and 49
// answers kBoardId; the start sequence 18 17 1 is accepted; every other byte is ignored.
//
// As a board of protocol version 2 (Options::board) it keeps all of that, answers 48 with
// kV2Signature instead, and adds: 73 identifies ('D' 'R' 'V', version 2, the chip, the
// features); 83 measures the supply against the band-gap (mV, high byte first, then 1 when
// calibrated, 0 when the nominal 1100 mV was used); 67 hi lo calibrates the band-gap against
// the true supply hi * 256 + lo mV and keeps it for the interface's lifetime, as in EEPROM
// (replies the band-gap in mV, or 0 0 when refused: supply outside 2700..5500 mV or band-gap
// outside 1000..1200 mV); 65 and 66 answer the sum of 16 conversions of input 1 or input 2; 80 v
// sets the second output on the ATmega328P (the ATtiny85 reads the value and ignores it). An
// argument byte of 64, 67 or 80 that comes more than kArgumentTimeout after the byte before it is
// dropped with its command, and is taken as a command itself.
//
// The emulation runs on a thread of its own from construction to destruction. Every public
// member may be called from any thread.
#ifndef DRAVOSTA_SIM_VIRTUAL_INTERFACE_H
#define DRAVOSTA_SIM_VIRTUAL_INTERFACE_H

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/circuits.h"

namespace dravosta::sim {

inline constexpr std::uint8_t kFirmwareVersion = 0x12;  // reply to 48
inline constexpr std::uint8_t kBoardId = 0x85;          // reply to 49

inline constexpr std::uint8_t kV2Signature = 0xD2;  // a v2 board's reply to 48
inline constexpr std::chrono::milliseconds kArgumentTimeout{20};
// The supplies both chips run on at 8 MHz, and the band-gaps their datasheets allow and a little.
inline constexpr double kMinSupplyV = 2.7;
inline constexpr double kMaxSupplyV = 5.5;
inline constexpr double kMinBandGapV = 0.9;
inline constexpr double kMaxBandGapV = 1.3;

// The original interface, or a board running the firmware of protocol version 2.
enum class Board {
    Original,
    V2Attiny85,
    V2Atmega328p,  // the one with a second output
};
std::string_view BoardName(Board board);
std::optional<Board> BoardFromName(std::string_view name);
const std::vector<Board>& AllBoards();

// A v2 board's outputs: a PWM of 255 steps through 10 kOhm / 1 uF (10 ms) into a follower. Its
// period is the same on both chips: the ATtiny85's Timer1 counts 255 of its 8 MHz (OCR1C =
// 254), the ATmega328P's counts up and down 255 of its 16 MHz (phase-correct), 31.37 kHz.
inline constexpr std::chrono::nanoseconds kPwmPeriod{31'875};
// The converter at 125 kHz, 13 of its clocks a conversion: a v2 board's averaged reading takes
// its 16 conversions this far apart.
inline constexpr std::chrono::microseconds kConversionTime{104};

// One byte of a 9600-baud 8N1 frame: ten bits of 1/9600 s.
inline constexpr std::chrono::nanoseconds kByteTime{1'041'667};

struct ReceivedByte {
    std::uint8_t value;
    std::chrono::steady_clock::time_point time;  // when the byte had fully arrived
};

struct Options {
    Circuit circuit = Circuit::Led;
    Board board = Board::Original;
    // The board's supply: the converter's reference and the outputs' top, so that a circuit's
    // fixed voltage reads differently with it, while a divider of the output does not.
    double supplyV = 5.0;
    // The true value of the chip's band-gap, which a calibration finds.
    double bandGapV = 1.09;
    // Emulate the line: a command is acted on only once its bytes have arrived, and a reply
    // leaves one byte per kByteTime. Off, everything happens as fast as the pty allows.
    // On a v2 board it also runs the outputs' filters by the wall clock: after a step, an output
    // and what it drives follow the first-order course of its 10 ms, and a reading taken
    // meanwhile shows the value partly settled. The PWM's ripple rides on it (4 mV from peak to
    // peak at half the supply, InputMv shows it); the converter is taken to sample the filter's
    // mean, since the ripple stays within a count and a row of readings then holds the settled
    // value exactly. Off, each output is at its value at once, as a filter long settled: the
    // commands then come as fast as the pty carries them, faster than any filter settles. The
    // original interface is modelled without a filter either way.
    bool realtime = false;
    // Uniform ADC noise of up to this many counts either way (0: none), from a fixed seed. The
    // conversions a v2 board sums (its averaged readings, its supply) each get their own, on the
    // voltage before the converter rounds it, so that their mean resolves below one step.
    int noiseCounts = 0;
    // Seeds the noise and, through a generator of their own, the values of unsolicited bytes.
    unsigned seed = 1;
    // When not empty, a symlink kept at this path to the current slave, as /dev/ttyUSB0 is kept
    // for an adapter: made on construction, replaced on PlugIn (a fresh link renamed over the
    // path, so that it never dangles in between), removed on Unplug and on destruction (only
    // while it still points at our slave). Something at the path that is not a symlink is never
    // replaced: the constructor and PlugIn throw std::runtime_error instead.
    std::string link = {};
};

class VirtualInterface {
  public:
    explicit VirtualInterface(Options options = {});
    ~VirtualInterface();
    VirtualInterface(const VirtualInterface&) = delete;
    VirtualInterface& operator=(const VirtualInterface&) = delete;

    // The slave side, /dev/pts/N, for TAVRIX_COMn; a new one after each PlugIn, and empty while
    // unplugged. The interface holds a slave descriptor of its own, so that the program may
    // close and reopen the port while it goes on serving.
    std::string SlavePath() const;

    // --- Faults ---
    // Faults hold until changed, across Unplug and PlugIn. Unsolicited bytes are exempt from
    // the reply faults (SetAnswering, delays, drops).

    // Off: commands are received and logged but nothing is answered.
    void SetAnswering(bool answering);
    // Every reply byte from now on leaves `delay` later than it would (0: off): the whole reply
    // stream lags by `delay`, the bytes of one reply still follow each other at once (one
    // kByteTime apart with realtime). Throws std::invalid_argument when negative.
    void SetReplyDelay(std::chrono::milliseconds delay);
    // A firmware that answers in order, late: it takes up one command at a time, each only once
    // the reply before it has left, and starts that command's reply `delay` after taking it up
    // (0: off), on top of the other delays; a command that comes meanwhile waits its turn, so
    // replies queue behind each other. Throws std::invalid_argument when negative.
    void SetInOrderDelay(std::chrono::milliseconds delay);
    // A slow line: every reply byte from now on leaves `pace` after the one before it, the first
    // `pace` after its command (0: off), on top of any delay; a reply of two bytes takes twice
    // `pace`. Throws std::invalid_argument when negative.
    void SetReplyPace(std::chrono::milliseconds pace);
    // Every n-th reply byte from now on is never sent: counting from this call, reply bytes n,
    // 2n, 3n... (0: off). Throws std::invalid_argument when negative.
    void SetDropEvery(int n);
    // Sends bytes nobody asked for, about `bytesPerSecond` of them each second, until called
    // with 0; the values come from a generator seeded with Options::seed, so a run repeats.
    // A few per second make a stray-byte line, thousands a flood. The flood never holds up the
    // worker: commands are still received, logged and answered, and unsolicited bytes wait for
    // no one: one that finds the pty backed up (the program not reading) is lost, as on a real
    // line whose receiver overflows, while reply bytes wait their turn.
    // With realtime, replies and unsolicited bytes share the one 9600-baud line, one byte per
    // kByteTime, about 960 bytes/s: a rate above that is served as that (the line full), and
    // reply bytes keep their times, so the unsolicited stream gets the byte slots they leave.
    // Without realtime the rate is kept at any value, in batches of about a millisecond's worth.
    // Throws std::invalid_argument when negative or not finite.
    void SetUnsolicitedRate(double bytesPerSecond);
    // The reply byte `index` places ahead (0: the next reply byte to be sent) is never sent.
    void DropReplyByte(std::size_t index = 0);
    // The reply byte `index` places ahead leaves `delay` later than it would; later bytes follow
    // it in order.
    void DelayReplyByte(std::size_t index, std::chrono::milliseconds delay);
    // Sends bytes nobody asked for, at once; nothing while unplugged.
    void SendStray(const std::vector<std::uint8_t>& bytes);
    // Every reply to `command` from now on leaves `delay` later than it would (0: off), on top
    // of the other delays; the replies after it follow it in order. One command at a time: a
    // call for another command replaces it. Throws std::invalid_argument when negative.
    void SetCommandReplyDelay(std::uint8_t command, std::chrono::milliseconds delay);
    // A v2 board answers 83 with these millivolts (0 to 65535) in place of the supply it
    // measures, its flag unchanged; std::nullopt measures again. Throws std::invalid_argument
    // outside that range.
    void OverrideSupplyReply(std::optional<int> millivolts);
    // A v2 board answers 73 with this protocol version (0 to 255) in place of 2; std::nullopt
    // returns to 2. Throws std::invalid_argument outside that range.
    void OverrideProtocolVersion(std::optional<int> version);

    // --- Unplugging ---
    // Closes the pty, the master side and our own slave descriptor, and removes the link: the
    // program's port sees a hang-up at once, as when an adapter is unplugged. Bytes on their way
    // either way are lost. Does nothing while unplugged.
    void Unplug();
    // Makes a new pty (a new SlavePath()) and serves it with the same output value, circuit and
    // faults; points the link at it. The program reaches it by opening the port again, through
    // the link. Does nothing while plugged in. Throws std::system_error when no pty can be made
    // and std::runtime_error for a link path it must not replace; it stays unplugged then.
    void PlugIn();
    bool PluggedIn() const;
    // The same as Unplug().
    void HangUp();

    // --- The circuit ---
    // Replaces the reading of input 1 or 2 by `raw`, sent unclamped as raw / 256 and raw % 256,
    // so that readings above 1023 can be produced; std::nullopt returns to the circuit.
    void OverrideInput(int input, std::optional<int> raw);
    void SetCircuit(Circuit circuit);
    // The last output value the program set, 0 to 255.
    int Output() const;
    // What input 1 or 2 would read now, noise included, before any override.
    int Reading(int input);
    // The voltage at input 1 or 2 at `at` by the interface's own clock, before the converter,
    // the noise and any override, the PWM's ripple included: the filters and a part that lags,
    // followed through time without waiting for them. The circuit is advanced to `at`: ask in
    // the order of time.
    double InputMv(int input, std::chrono::steady_clock::time_point at);

    // --- A board of protocol version 2 ---
    // Changes the supply from now on (see Options::supplyV); a calibration stays as it was.
    // Throws std::invalid_argument outside kMinSupplyV to kMaxSupplyV, as the constructor does
    // for Options::supplyV, and for Options::bandGapV outside kMinBandGapV to kMaxBandGapV.
    void SetSupply(double volts);
    // The last value the program set on the second output, 0 to 255 (0 on a board without one).
    int Output2() const;
    // The band-gap in mV that a calibration keeps, or nothing before one.
    std::optional<int> CalibratedBandGapMv() const;

    // --- The log ---
    std::vector<ReceivedByte> Received() const;
    // Just the byte values of Received().
    std::vector<std::uint8_t> ReceivedBytes() const;
    void ClearLog();
    // Waits until at least `count` bytes have been received in all (since the last ClearLog),
    // or `timeout` has passed; returns whether they have.
    bool WaitForReceived(std::size_t count, std::chrono::milliseconds timeout) const;

  private:
    struct State;
    std::unique_ptr<State> m_state;
};

// Where a virtual interface's link stands when none is named: in the user's runtime folder
// ($XDG_RUNTIME_DIR/dravosta-com2), else /tmp/dravosta-com2-<uid>.
std::string DefaultLinkPath();

}  // namespace dravosta::sim

#endif
