#include "device/commands.h"

#include <cerrno>

#include "device/readings.h"

namespace dravosta {

namespace {

// How long the line must stay silent before a tick after a fault counts as back in step, and the
// longest it waits for that (a flooded line is never silent).
constexpr int kQuietMs = 30;
constexpr int kMaxDrainBytes = 64;

// Whatever is still waiting is a reply that came too late for its own command; taking it as the
// start of this one would shift every later reading by a byte.
int Ask(Link& link, int command) {
    link.ClearInput();
    link.Send(command);
    return link.Read();
}

ReadFault FaultOfFailedRead(Link& link) {
    switch (link.LastError()) {
        case EIO:
        case EBADF:
            return ReadFault::Lost;
        case ECANCELED:
            return ReadFault::Withdrawn;
        default:
            return ReadFault::NoReply;
    }
}

// A byte already waiting right behind the two of a reply means stray bytes on the line, and one
// of them may have been taken for part of the reply.
bool MoreBytesWaiting(Link& link) {
    link.SetTimeout(0);
    const int extra = link.Read();
    link.SetTimeout(kReadTimeoutMs);
    return extra >= 0;
}

Reading ReadInput(Link& link, int command) {
    const int high = Ask(link, command);
    if (high < 0) {
        return Reading::Missing(FaultOfFailedRead(link));
    }
    const int low = link.Read();
    if (low < 0) {
        return Reading::Missing(FaultOfFailedRead(link));
    }
    const std::int32_t raw = 256 * high + low;
    if (raw > kMaxRaw || MoreBytesWaiting(link)) {
        return Reading::Missing(ReadFault::Invalid);
    }
    return Reading::Of(raw);
}

bool OutOfStep(const Reading& reading) {
    return reading.fault == ReadFault::NoReply || reading.fault == ReadFault::Invalid;
}

void DrainUntilQuiet(Link& link) {
    link.SetTimeout(kQuietMs);
    for (int i = 0; i < kMaxDrainBytes && link.Read() >= 0; ++i) {
    }
    link.SetTimeout(kReadTimeoutMs);
}

}  // namespace

void SetPwm(Link& link, int value) {
    link.Send(kCommandSetPwm);
    link.Send(value);
}

Reading ReadInput1(Link& link) {
    return ReadInput(link, kCommandReadInput1);
}
Reading ReadInput2(Link& link) {
    return ReadInput(link, kCommandReadInput2);
}

InputReadings ReadInputs(Link& link) {
    InputReadings readings{ReadInput1(link), Reading::Missing(ReadFault::Withdrawn)};
    if (readings.input1.fault == ReadFault::Lost || readings.input1.fault == ReadFault::Withdrawn) {
        readings.input2 = Reading::Missing(readings.input1.fault);
        return readings;
    }
    readings.input2 = ReadInput2(link);
    if (OutOfStep(readings.input1) && readings.input2.raw) {
        readings.input2 = Reading::Missing(ReadFault::Invalid);
    }
    if (OutOfStep(readings.input1) || OutOfStep(readings.input2)) {
        DrainUntilQuiet(link);
    }
    return readings;
}

int QueryByte0(Link& link) {
    return Ask(link, kCommandQueryByte0);
}
int QueryByte1(Link& link) {
    return Ask(link, kCommandQueryByte1);
}

void SendStartSequence(Link& link) {
    for (const std::int16_t byte : kStartSequence) {
        link.Send(byte);
    }
}

}  // namespace dravosta
