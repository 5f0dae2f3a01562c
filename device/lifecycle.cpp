#include "device/lifecycle.h"

#include "device/boards.h"
#include "device/commands.h"
#include "device/port_problem.h"
#include "device/serial_ports.h"

namespace dravosta {

namespace {

// Whether or not a port is open, the interface (if any) starts from a known state.
void PrepareInterface(Link& link) {
    link.ResetTimeBase();
    link.SetTimeout(kReadTimeoutMs);
    SetPwm(link, 0);
    SendStartSequence(link);
}

PortOutcome Open(Link& link, int com, const char* settings) {
    PortOutcome outcome{com, link.Open(settings) != 0, PortDevicePath(com), {}, {}};
    if (!outcome.opened) {
        outcome.reason = DescribeOpenFailure(link.LastError(), outcome.device);
        const auto ports = ListSerialPorts();
        outcome.adapters = UsbAdapterHint(ports, com);
        const std::string boards = BoardHints(ports);
        if (!boards.empty()) {
            outcome.adapters += "\n\n" + boards.substr(0, boards.size() - 1);
        }
    }
    return outcome;
}

}  // namespace

StartupOutcome OpenAtStartup(Link& link, const Withdrawn& withdrawn) {
    StartupOutcome outcome;
    outcome.com2 = Open(link, 2, kSettingsCom2);
    if (!outcome.com2.opened) {
        Open(link, 1, kSettingsBareCom1);
        outcome.choseCom1 = true;
        outcome.com1 = ChoosePort(link, 1);
    }
    if (withdrawn && withdrawn()) {
        return outcome;
    }
    link.Delay(100);
    if (withdrawn && withdrawn()) {
        return outcome;
    }
    PrepareInterface(link);
    return outcome;
}

PortOutcome ChoosePort(Link& link, int com) {
    link.Close();
    PortOutcome outcome = Open(link, com, com == 1 ? kSettingsCom1 : kSettingsCom2);
    PrepareInterface(link);
    return outcome;
}

}  // namespace dravosta
