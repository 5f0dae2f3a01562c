// The virtual measurement interface: the ATtiny85 firmware emulated on the master side of a
// pseudo-terminal, with a circuit behind its output, so that the program and every test run on
// the real serial path without hardware.
//
// Firmware: 64 v sets the output to v (0 to 255 for 0 to 5000 mV); 56 and 57 answer the readings
// of input 1 and input 2 as two bytes, high byte first; 48 answers kFirmwareVersion and 49
// answers kBoardId; the start sequence 18 17 1 is accepted; every other byte is ignored.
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
#include <vector>

#include "sim/circuits.h"

namespace dravosta::sim {

inline constexpr std::uint8_t kFirmwareVersion = 0x12;  // reply to 48
inline constexpr std::uint8_t kBoardId = 0x85;          // reply to 49

// One byte of a 9600-baud 8N1 frame: ten bits of 1/9600 s.
inline constexpr std::chrono::nanoseconds kByteTime{1'041'667};

struct ReceivedByte {
    std::uint8_t value;
    std::chrono::steady_clock::time_point time;  // when the byte had fully arrived
};

struct Options {
    Circuit circuit = Circuit::Led;
    // Emulate the line: a command is acted on only once its bytes have arrived, and a reply
    // leaves one byte per kByteTime. Off, everything happens as fast as the pty allows.
    bool realtime = false;
    // Uniform ADC noise of up to this many counts either way (0: none), from a fixed seed.
    int noiseCounts = 0;
    unsigned seed = 1;
};

class VirtualInterface {
  public:
    explicit VirtualInterface(Options options = {});
    ~VirtualInterface();
    VirtualInterface(const VirtualInterface&) = delete;
    VirtualInterface& operator=(const VirtualInterface&) = delete;

    // The slave side, /dev/pts/N, for TAVRIX_COMn. The interface holds a slave descriptor of its
    // own, so that the program may close and reopen the port while it goes on serving.
    const std::string& SlavePath() const;

    // --- Faults ---
    // Off: commands are received and logged but nothing is answered.
    void SetAnswering(bool answering);
    // The reply byte `index` places ahead (0: the next reply byte to be sent) is never sent.
    void DropReplyByte(std::size_t index = 0);
    // The reply byte `index` places ahead leaves `delay` later than it would; later bytes follow
    // it in order.
    void DelayReplyByte(std::size_t index, std::chrono::milliseconds delay);
    // Sends bytes nobody asked for, at once.
    void SendStray(const std::vector<std::uint8_t>& bytes);
    // Closes the master side: the program sees a hang-up, as when an adapter is unplugged.
    // The interface serves no more.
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

}  // namespace dravosta::sim

#endif
