// SPDX-License-Identifier: GPL-3.0-or-later
#include "device/link.h"

#include "tavrix/tavrix.h"

namespace dravosta {

int TavrixLink::Open(const std::string& settings) {
    return OPENCOM(settings.c_str());
}

void TavrixLink::Close() {
    CLOSECOM();
}

void TavrixLink::Send(int byte) {
    SENDBYTE(static_cast<std::int16_t>(byte));
}

int TavrixLink::Read() {
    return READBYTE();
}

void TavrixLink::ClearInput() {
    CLEARINPUT();
}

void TavrixLink::SetTimeout(int milliseconds) {
    TIMEOUTS(static_cast<std::int16_t>(milliseconds));
}

void TavrixLink::ResetTimeBase() {
    TIMEINIT();
}

void TavrixLink::Delay(double milliseconds) {
    DELAY(milliseconds);
}

Link::Clock::time_point TavrixLink::Now() {
    return Clock::now();
}

int TavrixLink::LastError() {
    return LASTERROR(nullptr, 0);
}

std::string TavrixLink::LastErrorText() {
    char text[128];
    LASTERROR(text, sizeof text);
    return text;
}

Link& DefaultLink() {
    static TavrixLink link;
    return link;
}

}  // namespace dravosta
