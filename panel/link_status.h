// SPDX-License-Identifier: GPL-3.0-or-later
// What the status line under the chart says about the port: which one, its device, and what the
// link is doing.
#ifndef DRAVOSTA_PANEL_LINK_STATUS_H
#define DRAVOSTA_PANEL_LINK_STATUS_H

#include <QString>
#include <string>

#include "device/commands.h"

namespace dravosta {

enum class LinkState {
    Opening,     // a request to open is on its way
    Opened,      // open, no tick answered yet
    Answering,   // the last tick got both readings
    NoAnswer,    // open, but a reading timed out
    Late,        // open, but replies come after their time-out, so none can be a reading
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

// For example "COM2 /dev/ttyUSB0 — no answer", "COM2 — unplugged, waiting for it to come back" or
// "COM1 /dev/ttyS0 — connected (COM2 /dev/ttyUSB0: no such device)", in the window's language.
QString StatusText(const LinkStatus& status);

// A reason of the device layer ("no such device", "permission denied: add yourself to the group
// dialout", ...) in the window's language; a text it does not know is given back as it is.
QString ReasonText(const std::string& reason);

// The device layer's hint naming the USB serial adapters ("USB serial adapters: /dev/ttyUSB0
// (FT232R USB UART). To use one: dravosta --com2 /dev/ttyUSB0") in the window's language; the
// names and commands in it stay as they are.
QString AdapterHintText(const std::string& hint);

// The state a tick's readings show, for a port that is open.
LinkState StateOfReadings(const Reading& input1, const Reading& input2);
// The same for a whole tick: one that showed the tick before it to be corrupted means replies
// that cannot be readings, even when its own came, so that "connected" stands only while
// readings are kept.
LinkState StateOfTick(const InputReadings& readings);

}  // namespace dravosta

#endif
