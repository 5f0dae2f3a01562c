// Opening the port when the window comes up, reopening it when the user picks the other one,
// and preparing the interface each time. The window supplies what this needs of it through
// ConnectionHost; the port routines can be replaced so that tests can watch every open.
#ifndef DRAVOSTA_DEVICE_LIFECYCLE_H
#define DRAVOSTA_DEVICE_LIFECYCLE_H

#include <chrono>
#include <cstdint>
#include <string>

#include "tavrix/tavrix.h"

namespace dravosta {

inline constexpr char kSettingsCom1[] = "COM1:9600,N,8,1";
inline constexpr char kSettingsCom2[] = "COM2:9600,N,8,1";
inline constexpr char kSettingsBareCom1[] = "COM1";
inline constexpr std::chrono::milliseconds kStartTickInterval{100};
inline constexpr std::int16_t kReadTimeoutMs = 300;

// What the connection needs of the window.
class ConnectionHost {
  public:
    virtual ~ConnectionHost() = default;
    // Selects the option button "COM1"; when that changes the selection it runs ChoosePort(1)
    // before returning, as a click would.
    virtual void SelectOption1() = 0;
    // A modal message box with `text` as its only text and one OK button; returns once closed.
    virtual void ShowMessage(const std::string& text) = 0;
    virtual void SetTickInterval(std::chrono::milliseconds interval) = 0;
    // Processes the pending window events once; other handlers may run inside.
    virtual void ProcessPendingEvents() = 0;
};

// The two routines that open and close the port.
struct PortRoutines {
    std::int16_t (*open)(const char* settings) = &OPENCOM;
    void (*close)() = &CLOSECOM;
};

// The window's start: opens COM2, or else COM1 (through the option button, so that its own
// message shows), reports "COM Error" when neither opened, then sets the tick interval, waits
// 100 ms, processes pending events once, sets the read time-out, zeroes the output and sends the
// start sequence.
void OpenAtStartup(ConnectionHost& host, const PortRoutines& port = {});

// Closes the port and opens COM`port` (1 or 2), reporting "COM1 Error" or "COM2 Error" when it
// fails; then the tick interval, the read time-out, the zero output and the start sequence.
void ChoosePort(ConnectionHost& host, int port, const PortRoutines& routines = {});

}  // namespace dravosta

#endif
