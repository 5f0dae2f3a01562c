// SPDX-License-Identifier: GPL-3.0-or-later
// An interface in memory behind the Link seam: it answers the byte commands at once, with a
// clock of its own that a timed-out read moves on instead of waiting, so that a session's
// pipeline runs through whole sweeps in milliseconds. Its inputs follow its output: input 1 reads
// 4 x output and input 2 2 x output, or they read a circuit of the virtual interface, settled.
// The acquisition thread calls it; tests steer it from theirs.
#ifndef DRAVOSTA_TESTS_SUPPORT_FAKE_LINK_H
#define DRAVOSTA_TESTS_SUPPORT_FAKE_LINK_H

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "device/link.h"
#include "sim/circuits.h"

namespace dravosta::test {

class FakeLink : public Link {
  public:
    FakeLink();
    explicit FakeLink(sim::Circuit circuit);

    int Open(const std::string& settings) override;
    void Close() override;
    void Send(int byte) override;
    int Read() override;
    void ClearInput() override;
    void SetTimeout(int milliseconds) override;
    void ResetTimeBase() override {}
    void Delay(double milliseconds) override;
    Clock::time_point Now() override;
    int LastError() override;

    // The adapter goes: reads and writes fail as on a hung-up port, and opening finds no device
    // until PlugIn.
    void Unplug();
    void PlugIn();
    // A stray byte on the line after the `count`-th reply to input 2 from now, once that reply
    // has been read whole: the next exchange finds it waiting.
    void StrayByteAfterInput2Replies(int count);

    // The next read of a reply byte waits until Release: a tick is then in flight for as long
    // as the test likes. Holding() tells when a read waits.
    void HoldNextReply();
    bool Holding() const;
    void Release();

    // From now on is a v2 ATmega328P board (without its averaged readings): it identifies itself
    // as one, answers 83 with a calibrated 5000 mV and takes 80 and a value as its second
    // output, which the circuit is driven with; without it 80 is ignored as the original
    // interface does.
    void GiveSecondOutput();
    int Output2() const;

    // Every byte sent while the port was open, in order.
    std::vector<int> Sent() const;
    int Output() const;
    int Opens() const;
    bool IsOpen() const;

  private:
    std::optional<sim::Circuit> m_circuit;
    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_hold = false;
    bool m_holding = false;
    Clock::time_point m_now;
    std::deque<int> m_waiting;
    std::vector<int> m_sent;
    int m_timeoutMs = 300;
    int m_error = 0;
    int m_output = 0;
    int m_opens = 0;
    bool m_open = false;
    bool m_unplugged = false;
    bool m_pwmValueNext = false;
    bool m_secondOutput = false;
    bool m_output2ValueNext = false;
    int m_output2 = 0;
    int m_strayCountdown = 0;
    // The stray byte comes at the read after next that finds the line empty: the first is the
    // check right behind a reply, which would take it for part of that reply.
    int m_strayReads = 0;
};

}  // namespace dravosta::test

#endif
