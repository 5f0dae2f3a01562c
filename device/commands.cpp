#include "device/commands.h"

#include "tavrix/tavrix.h"

namespace dravosta {

namespace {

// Whatever is still waiting is a reply that came too late for its own command; taking it as the
// start of this one would shift every later reading by a byte.
std::int16_t Ask(std::int16_t command) {
    CLEARINPUT();
    SENDBYTE(command);
    return READBYTE();
}

// The interface answers high byte first; a reply cut short by the time-out counts as no reading.
std::int32_t ReadInput(std::int16_t command) {
    const std::int32_t high = Ask(command);
    const std::int32_t low = READBYTE();
    if (high < 0 || low < 0) {
        return 0;
    }
    return 256 * high + low;
}

}  // namespace

void SetPwm(int value) {
    SENDBYTE(kCommandSetPwm);
    SENDBYTE(static_cast<std::int16_t>(value));
}

std::int32_t ReadInput1() {
    return ReadInput(kCommandReadInput1);
}
std::int32_t ReadInput2() {
    return ReadInput(kCommandReadInput2);
}

std::int16_t QueryByte0() {
    return Ask(kCommandQueryByte0);
}
std::int16_t QueryByte1() {
    return Ask(kCommandQueryByte1);
}

void SendStartSequence() {
    for (const std::int16_t byte : kStartSequence) {
        SENDBYTE(byte);
    }
}

}  // namespace dravosta
