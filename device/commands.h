// The measurement interface's byte commands, one function each, on a Link. The interface obeys
// single-byte commands and answers at most a fixed-length reply, high byte first; there is no
// framing or checksum on the line, so a reading is checked for what it can be.
#ifndef DRAVOSTA_DEVICE_COMMANDS_H
#define DRAVOSTA_DEVICE_COMMANDS_H

#include <cstdint>
#include <optional>

#include "device/link.h"

namespace dravosta {

inline constexpr std::int16_t kCommandSetPwm = 64;
inline constexpr std::int16_t kCommandReadInput1 = 56;
inline constexpr std::int16_t kCommandReadInput2 = 57;
inline constexpr std::int16_t kCommandQueryByte0 = 48;
inline constexpr std::int16_t kCommandQueryByte1 = 49;
inline constexpr std::int16_t kStartSequence[] = {18, 17, 1};  // DC2, DC1, SOH
inline constexpr int kReadTimeoutMs = 300;

// Why a reading is missing.
enum class ReadFault {
    None,
    NoReply,    // a reply byte did not come within the time-out
    Invalid,    // the reply cannot be a reading: above 1023, or more bytes than a reply has
    Lost,       // the port hung up: the adapter is unplugged
    Withdrawn,  // the request was withdrawn while it waited
};

struct Reading {
    std::optional<std::int32_t> raw;  // 0 to 1023, or missing
    ReadFault fault = ReadFault::None;

    static Reading Of(std::int32_t raw) { return {raw, ReadFault::None}; }
    static Reading Missing(ReadFault fault) { return {std::nullopt, fault}; }
};

// Sets the PWM output, 0 to 255 for 0 to 5000 mV: sends 64, then the value.
void SetPwm(Link& link, int value);

// Read input 1 (command 56) or input 2 (command 57), discarding first what is still waiting.
Reading ReadInput1(Link& link);
Reading ReadInput2(Link& link);

// Both inputs, as a measurement tick reads them. After a faulty reply the line may be out of
// step: a late byte would be taken as part of the next reply. So a second reading that follows a
// faulty first one is not trusted, and after any fault the input is drained until the line has
// been quiet for a while, so that the next tick starts in step.
struct InputReadings {
    Reading input1;
    Reading input2;
};
InputReadings ReadInputs(Link& link);

// Send 48 or 49 and return the one reply byte, or a negative value when none came.
int QueryByte0(Link& link);
int QueryByte1(Link& link);

// Sends the three bytes 18, 17, 1 together; reads nothing.
void SendStartSequence(Link& link);

}  // namespace dravosta

#endif
