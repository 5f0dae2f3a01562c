// SPDX-License-Identifier: GPL-3.0-or-later
// The port and the clock, as the command layer, the lifecycle and the acquisition thread use
// them: the serial library behind one small interface, so that a test can watch every byte or
// run without sleeping.
#ifndef DRAVOSTA_DEVICE_LINK_H
#define DRAVOSTA_DEVICE_LINK_H

#include <chrono>
#include <string>

namespace dravosta {

class Link {
  public:
    using Clock = std::chrono::steady_clock;

    virtual ~Link() = default;
    // Opens "COMn" or "COMn:9600,N,8,1"; returns n, or 0 when the port did not open.
    virtual int Open(const std::string& settings) = 0;
    virtual void Close() = 0;
    virtual void Send(int byte) = 0;
    // The next received byte, 0 to 255, or -1 when none came within the time-out.
    virtual int Read() = 0;
    virtual void ClearInput() = 0;
    virtual void SetTimeout(int milliseconds) = 0;
    virtual void ResetTimeBase() = 0;
    virtual void Delay(double milliseconds) = 0;
    virtual Clock::time_point Now() = 0;
    // Why the last Open, Send or Read failed, as an errno value; 0 when it succeeded.
    virtual int LastError() = 0;
    // The library's words for LastError(), "No such device" and the like; empty where a link
    // has none.
    virtual std::string LastErrorText() { return {}; }
};

// The serial library itself.
class TavrixLink : public Link {
  public:
    int Open(const std::string& settings) override;
    void Close() override;
    void Send(int byte) override;
    int Read() override;
    void ClearInput() override;
    void SetTimeout(int milliseconds) override;
    void ResetTimeBase() override;
    void Delay(double milliseconds) override;
    Clock::time_point Now() override;
    int LastError() override;
    std::string LastErrorText() override;
};

// The one port of the process: the library holds a single open port.
Link& DefaultLink();

}  // namespace dravosta

#endif
