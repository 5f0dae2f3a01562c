// SPDX-License-Identifier: GPL-3.0-or-later
// The measurement interface's real firmware running in libsimavr: the firmware's ELF file on a
// simulated ATtiny85 or ATmega328P, its serial line bridged to a pseudo-terminal of its own, and
// the circuit models of the virtual interface behind its output, so that the program and its
// tests talk to the very code that would run on the chip.
//
// The output pin's duty cycle is taken from the timer registers by the datasheet's formulas for
// each waveform mode (libsimavr's PWM pin edges are not to be trusted), filtered by an RC
// low-pass of 10 kOhm and 1 uF and buffered by an ideal rail-to-rail op-amp, which drives the
// circuit; its node voltages go to the two converter inputs. The supply, which can be set while
// the chip runs, is the converter's reference and the outputs' top; the band-gap has a fixed
// true value (kBandgapMv) that the firmware does not know, and the EEPROM keeps what the
// firmware writes for as long as the interface lives. The ATmega328P's second output (OC1B) has
// a filter of its own. The simulation is paced to the wall clock, so the line runs at 9600 baud
// in real time.
//
// ATtiny85: the chip's transmit pin PB0 is decoded into bytes and the PC's bytes are played onto
// its receive pin PB2, bit by bit with cycle timing, at exactly 9600 baud as seen by the PC, with
// one stop bit between bytes that follow each other, so a chip clock that is off shows as it would
// on the bench. OSCCAL is the datasheet's: bit 7 chooses one of two overlapping ranges (0x7F runs
// faster than 0x80) and bits 6:0 tune within it, each step by osccalStepPercent.
// ATmega328P: the USART's byte interrupts, each byte passed on once its ten bits have passed.
//
// The simulation runs on a thread of its own from construction to destruction; every public
// member may be called from any thread.
#ifndef DRAVOSTA_AVRSIM_AVR_INTERFACE_H
#define DRAVOSTA_AVRSIM_AVR_INTERFACE_H

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/circuits.h"

namespace dravosta::avrsim {

enum class Chip { Attiny85, Atmega328p };

std::string_view ChipName(Chip chip);  // "attiny85", "atmega328p"
std::optional<Chip> ChipFromName(std::string_view name);

// The largest clock offset accepted, in per cent either way.
inline constexpr double kMaxClockOffsetPercent = 20.0;
// How long a board that resets on open stays silent, as its bootloader waits for a new sketch.
inline constexpr std::chrono::milliseconds kBootloaderSilence{1400};
// The supply's range, in mV.
inline constexpr double kMinSupplyMv = 1800.0;
inline constexpr double kMaxSupplyMv = 5500.0;
// The band-gap's true value, somewhere in the datasheets' 1.0 to 1.2 V.
inline constexpr double kBandgapMv = 1083.0;
// How far one OSCCAL step moves the ATtiny85's oscillator, near 8 MHz.
inline constexpr double kOsccalStepPercent = 0.75;
// The ATtiny85's OSCCAL as it comes from the factory, in the lower of its two ranges.
inline constexpr int kFactoryOsccal = 0x60;

// Something on the PC's line that is no byte: a low pulse far shorter than a bit, or a BREAK (the
// line held low for longer than a frame).
enum class LineEvent { Glitch, Break };

struct Options {
    Chip chip = Chip::Attiny85;
    // The firmware's ELF file; empty: the one built for `chip` (see DefaultFirmware).
    std::string firmware = {};
    sim::Circuit circuit = sim::Circuit::Led;
    // ATtiny85 only: its internal oscillator runs this many per cent fast (negative: slow) with
    // OSCCAL at factoryOsccal, and each OSCCAL step within a range moves it by osccalStepPercent.
    double clockOffsetPercent = 0.0;
    int factoryOsccal = kFactoryOsccal;
    double osccalStepPercent = kOsccalStepPercent;
    // ATmega328P boards only: opening the port resets the chip (the USB bridge's DTR line through
    // a capacitor to the reset pin), and the bootloader keeps it silent for kBootloaderSilence,
    // swallowing what arrives meanwhile.
    bool resetOnOpen = false;
    // The supply in mV at the start; SetSupplyMv changes it.
    double supplyMv = 5000.0;
    // When not empty, a symlink to the pty kept at this path while the interface lives: an old
    // symlink there is replaced, anything else is an error.
    std::string link = {};
};

// The firmware built with the program for `chip`: dravosta-interface-CHIP.elf in the build
// tree's firmware folder, else in share/dravosta/firmware beside the running program's prefix.
std::string DefaultFirmware(Chip chip);

class AvrInterface {
  public:
    // Loads the firmware and starts the chip. Throws std::runtime_error when the ELF file cannot
    // be read, an option does not fit the chip, or no pty or link can be made.
    explicit AvrInterface(Options options);
    ~AvrInterface();
    AvrInterface(const AvrInterface&) = delete;
    AvrInterface& operator=(const AvrInterface&) = delete;

    // The slave side, /dev/pts/N, for TAVRIX_COMn. The interface keeps a slave descriptor of its
    // own, so the program may close and reopen the port.
    std::string SlavePath() const;

    // The buffer's output in mV: the PWM's mean through the RC filter; the second output's (0 on
    // a chip without one).
    double OutputMv() const;
    double Output2Mv() const;
    // The supply, from 1800 to 5500 mV; throws std::invalid_argument outside.
    void SetSupplyMv(double mv);
    // Puts `event` on the PC's line right after the next byte the PC sends has been played, so
    // that it lands between that byte and the one after it.
    void DisturbAfterNextByte(LineEvent event);
    // The chip's own time since it started, and the bytes from the PC it has been given so far.
    std::chrono::nanoseconds ChipTime() const;
    // The chip's clock now, in Hz: the ATtiny85's as its offset and OSCCAL make it.
    double ClockHz() const;
    int BytesToChip() const;
    // ATtiny85: every value the firmware has written to OSCCAL, in order.
    std::vector<int> OsccalWrites() const;
    // ATtiny85: for each byte the chip has sent with an edge at least four bits after its start
    // bit's, how far its bit time (start edge to last edge) was from the PC's, in per cent.
    std::vector<double> SentBitErrorsPercent() const;
    // How many times opening the port has reset the chip.
    int Resets() const;
    // Whether the chip's program has stopped (a crash or a sleep with interrupts off).
    bool Halted() const;
    // The simulation thread's processor time over the wall-clock time since it started.
    double CpuShare() const;

  private:
    struct State;
    std::unique_ptr<State> m_state;
};

}  // namespace dravosta::avrsim

#endif
