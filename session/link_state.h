// SPDX-License-Identifier: GPL-3.0-or-later
// What the link is doing, as a session works it out from the port's outcomes and the ticks'
// readings; the window puts it into words.
#ifndef DRAVOSTA_SESSION_LINK_STATE_H
#define DRAVOSTA_SESSION_LINK_STATE_H

#include <string>

#include "device/commands.h"

namespace dravosta {

enum class LinkState {
    Opening,     // a request to open is on its way
    Opened,      // open, no tick answered yet
    Answering,   // the last tick got both readings
    NoAnswer,    // open, but a reading timed out
    BadReplies,  // open, but a reply could not be a reading
    Unplugged,   // the port hung up; it is reopened about once a second
    NotOpened,   // the open failed, for `reason`
    Console,     // not opened: the default device is the kernel's console
};

struct LinkStatus {
    int com = 2;
    std::string device;
    LinkState state = LinkState::Opening;
    std::string reason;  // NotOpened only
    // Why start-up fell back to this port, for example "COM2 /dev/ttyUSB0: no such device";
    // shown in brackets after the state until a port is chosen.
    std::string fallback;
};

// The state a tick's readings show, for a port that is open.
LinkState StateOfReadings(const Reading& input1, const Reading& input2);

}  // namespace dravosta

#endif
