// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/link_state.h"

namespace dravosta {

LinkState StateOfReadings(const Reading& input1, const Reading& input2) {
    const auto any = [&](ReadFault fault) {
        return input1.fault == fault || input2.fault == fault;
    };
    if (any(ReadFault::Lost)) {
        return LinkState::Unplugged;
    }
    if (any(ReadFault::Late)) {
        return LinkState::Late;
    }
    if (any(ReadFault::NoReply)) {
        return LinkState::NoAnswer;
    }
    if (any(ReadFault::Invalid)) {
        return LinkState::BadReplies;
    }
    return LinkState::Answering;
}

bool PortIsOpen(LinkState state) {
    switch (state) {
        case LinkState::Opened:
        case LinkState::Answering:
        case LinkState::NoAnswer:
        case LinkState::Late:
        case LinkState::BadReplies:
            return true;
        case LinkState::Opening:
        case LinkState::Unplugged:
        case LinkState::NotOpened:
        case LinkState::Console:
            return false;
    }
    return false;
}

LinkState StateOfTick(const InputReadings& readings) {
    const LinkState state = StateOfReadings(readings.input1, readings.input2);
    return state == LinkState::Answering && readings.voidsPrevious ? LinkState::BadReplies : state;
}

}  // namespace dravosta
