// SPDX-License-Identifier: GPL-3.0-or-later
// Choosing the device behind COM1 or COM2 in the window: the entries of the chooser, from the
// serial ports the machine has, and the choice kept across restarts. The command line and
// TAVRIX_COMn win over a saved choice.
#ifndef DRAVOSTA_PANEL_PORT_CHOOSER_H
#define DRAVOSTA_PANEL_PORT_CHOOSER_H

#include <QString>
#include <vector>

#include "device/serial_ports.h"

namespace dravosta {

struct PortChoice {
    QString label;  // "FT232R USB UART, /dev/ttyUSB0"
    QString path;   // "/dev/ttyUSB0"
};

// The chooser's entry for a port: the name a USB adapter gives itself and its path, or the path
// alone; ", system console" marks the kernel's console and ", may not open" one the user may
// not open.
QString PortLabel(const SerialPort& port);

// One entry per port, in the order given (ListSerialPorts' order).
std::vector<PortChoice> PortChoices(const std::vector<SerialPort>& ports);

// The device saved for COM`com`, empty when none was chosen. Kept in the settings of the
// organization and application "Dravosta", key "ports/com1" or "ports/com2".
QString SavedDevice(int com);
void SaveDevice(int com, const QString& path);

// Before any port opens, on the one thread there is: names the saved device as TAVRIX_COMn for
// each of COM1 and COM2 that neither the command line nor the environment names.
void ApplySavedDevices();

}  // namespace dravosta

#endif
