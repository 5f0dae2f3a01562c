// SPDX-License-Identifier: GPL-3.0-or-later
// A virtual interface named as a port of the serial library, for tests on the real serial path.
#ifndef DRAVOSTA_TESTS_SUPPORT_SIM_PORT_H
#define DRAVOSTA_TESTS_SUPPORT_SIM_PORT_H

#include <chrono>
#include <string>

#include "sim/virtual_interface.h"

namespace dravosta::test {

// Starts a virtual interface and points TAVRIX_COMn at its pty, or at its link when the options
// name one (so that the port survives unplugging and plugging in); the destructor closes the
// library's port and removes the variable again.
class SimPort {
  public:
    explicit SimPort(int comNumber = 2, sim::Options options = {});
    ~SimPort();
    SimPort(const SimPort&) = delete;
    SimPort& operator=(const SimPort&) = delete;

    sim::VirtualInterface& sim() { return m_sim; }
    sim::VirtualInterface* operator->() { return &m_sim; }

  private:
    std::string m_variable;
    sim::VirtualInterface m_sim;
};

// A path for a virtual interface's link, for this process and COMn.
std::string TestLinkPath(int comNumber);

// Waits until bytes have come in on the tty at `slavePath` that nobody has read yet, seen
// through a descriptor of our own on it, which shares the tty's input with the program's port;
// false when none came within `timeout`.
bool WaitForUnreadInput(const std::string& slavePath, std::chrono::milliseconds timeout);

// Points TAVRIX_COMn at a path where no device is, so that opening COMn fails.
void MakePortAbsent(int comNumber);

}  // namespace dravosta::test

#endif
