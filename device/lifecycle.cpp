#include "device/lifecycle.h"

#include "device/commands.h"

namespace dravosta {

namespace {

// Whether or not a port is open, the interface (if any) starts from a known state.
void PrepareInterface() {
    TIMEINIT();
    TIMEOUTS(kReadTimeoutMs);
    SetPwm(0);
    SendStartSequence();
}

}  // namespace

void OpenAtStartup(ConnectionHost& host, const PortRoutines& port) {
    std::int16_t result = port.open(kSettingsCom2);
    if (result == 0) {
        result = port.open(kSettingsBareCom1);
        host.SelectOption1();
    }
    if (result == 0) {
        host.ShowMessage("COM Error");
    }
    host.SetTickInterval(kStartTickInterval);
    DELAY(100);
    // The timers already run: a first tick may happen here, before the time-out is set.
    host.ProcessPendingEvents();
    PrepareInterface();
}

void ChoosePort(ConnectionHost& host, int port, const PortRoutines& routines) {
    routines.close();
    const bool com1 = port == 1;
    if (routines.open(com1 ? kSettingsCom1 : kSettingsCom2) == 0) {
        host.ShowMessage(com1 ? "COM1 Error" : "COM2 Error");
    }
    host.SetTickInterval(kStartTickInterval);
    PrepareInterface();
}

}  // namespace dravosta
