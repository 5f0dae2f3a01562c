// SPDX-License-Identifier: GPL-3.0-or-later
// What the link is doing, as a session works it out from the port's outcomes and the ticks'
// readings; the window puts it into words.
#ifndef DRAVOSTA_SESSION_LINK_STATE_H
#define DRAVOSTA_SESSION_LINK_STATE_H

#include <optional>
#include <string>

#include "device/commands.h"
#include "device/lifecycle.h"
#include "device/port_problem.h"
#include "device/protocol_v2.h"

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
    PortReason reason;  // NotOpened only
    // The port start-up tried first, when it fell back to this one: shown in brackets after the
    // state, "(COM2 /dev/ttyUSB0: no such device)", until a port is chosen.
    std::optional<PortOutcome> fallback;
    // The board of protocol version 2 on the port, once it identified itself since the port
    // was opened, and the supply it measured last; shown after the state while the port is open.
    std::optional<BoardIdentity> board;
    std::optional<SupplyReading> supply;
    // The millivolts of the board's last answer to a supply reading when that cannot be a
    // supply: said in words, never used as one.
    std::optional<int> impossibleSupplyMv;
};

// Whether the port of a link in `state` is open, so that what its board said still stands.
bool PortIsOpen(LinkState state);

// The state a tick's readings show, for a port that is open.
LinkState StateOfReadings(const Reading& input1, const Reading& input2);
// The same for a whole tick: one that showed the tick before it to be corrupted means replies
// that cannot be readings, even when its own came, so that "connected" stands only while
// readings are kept.
LinkState StateOfTick(const InputReadings& readings);

}  // namespace dravosta

#endif
