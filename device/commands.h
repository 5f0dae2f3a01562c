// The measurement interface's byte commands, one function each, on the serial library alone.
// The interface obeys single-byte commands and answers at most a fixed-length reply, high byte
// first; there is no framing or checksum on the line. Every function also runs with no port open,
// where the library makes it harmless and every reading 0.
#ifndef DRAVOSTA_DEVICE_COMMANDS_H
#define DRAVOSTA_DEVICE_COMMANDS_H

#include <cstdint>

namespace dravosta {

inline constexpr std::int16_t kCommandSetPwm = 64;
inline constexpr std::int16_t kCommandReadInput1 = 56;
inline constexpr std::int16_t kCommandReadInput2 = 57;
inline constexpr std::int16_t kCommandQueryByte0 = 48;
inline constexpr std::int16_t kCommandQueryByte1 = 49;
inline constexpr std::int16_t kStartSequence[] = {18, 17, 1};  // DC2, DC1, SOH

// Sets the PWM output, 0 to 255 for 0 to 5000 mV: sends 64, then the value.
void SetPwm(int value);

// Read input 1 (command 56) or input 2 (command 57): nominally 0 to 1023 for 0 to 5000 mV, with
// no upper limit (the high byte is not masked). A reply with either byte missing counts as no
// reading and gives 0; the result is never negative.
std::int32_t ReadInput1();
std::int32_t ReadInput2();

// Send 48 or 49 and return the one reply byte, or the library's negative time-out value.
std::int16_t QueryByte0();
std::int16_t QueryByte1();

// Sends the three bytes 18, 17, 1 together; reads nothing.
void SendStartSequence();

}  // namespace dravosta

#endif
