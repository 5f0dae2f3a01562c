// SPDX-License-Identifier: GPL-3.0-or-later
// What the status line under the chart says about the port: which one, its device, and what the
// link is doing.
#ifndef DRAVOSTA_PANEL_LINK_STATUS_H
#define DRAVOSTA_PANEL_LINK_STATUS_H

#include <QString>
#include <string>

#include "session/link_state.h"

namespace dravosta {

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

}  // namespace dravosta

#endif
