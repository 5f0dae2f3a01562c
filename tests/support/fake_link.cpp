// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/fake_link.h"

#include <cerrno>

#include "device/commands.h"
#include "device/protocol_v2.h"

namespace dravosta::test {

namespace {
// Read hands this byte out directly instead of queuing it in m_waiting, so ClearInput does not
// discard it.
constexpr int kStrayByte = 7;
}  // namespace

// Well before the wall clock's now, so that a wait the acquisition thread times by the wall clock
// is always already over.
FakeLink::FakeLink() : m_now(Clock::now() - std::chrono::hours(24)) {}

FakeLink::FakeLink(sim::Circuit circuit) : FakeLink() {
    m_circuit = circuit;
}

// Failed attempts count in m_opens too. The result is 0 while unplugged, 1 for settings that begin
// with COM1 and 2 for others. Reopening drops unread replies and a half-sent two-byte command, but
// both output values stay as they were.
int FakeLink::Open(const std::string& settings) {
    std::lock_guard lock(m_mutex);
    ++m_opens;
    if (m_unplugged) {
        m_error = ENOENT;
        return 0;
    }
    m_open = true;
    m_error = 0;
    m_waiting.clear();
    m_pwmValueNext = false;
    m_output2ValueNext = false;
    return settings.rfind("COM1", 0) == 0 ? 1 : 2;
}

void FakeLink::Close() {
    std::lock_guard lock(m_mutex);
    m_open = false;
}

void FakeLink::Send(int byte) {
    std::lock_guard lock(m_mutex);
    if (!m_open || m_unplugged) {
        m_error = m_open ? EIO : EBADF;
        return;
    }
    m_error = 0;
    m_sent.push_back(byte);
    // An awaited value has to be taken before the switch: it may be any number, including one that
    // is also a command code, and would otherwise be carried out as that command.
    if (m_pwmValueNext) {
        m_pwmValueNext = false;
        m_output = byte;
        return;
    }
    if (m_output2ValueNext) {
        m_output2ValueNext = false;
        m_output2 = byte;
        return;
    }
    // Full scale is 255 for 5000 mV, so an output of 204 drives the circuit with 4000 mV.
    const sim::Drive drive{.outputMv = m_output * 5000.0 / 255.0,
                           .output2Mv = m_output2 * 5000.0 / 255.0};
    // Replies go high byte first: without a circuit, output 255 makes input 1 read 1020, queued as
    // 3 and then 252.
    const auto reply = [this](int raw) {
        m_waiting.push_back(raw / 256);
        m_waiting.push_back(raw % 256);
    };
    switch (byte) {
        case kCommandSetPwm:
            m_pwmValueNext = true;
            break;
        case kCommandReadInput1:
            reply(m_circuit ? sim::AdcCounts(sim::SteadyState(*m_circuit, drive).input1Mv)
                            : 4 * m_output);
            break;
        case kCommandReadInput2:
            reply(m_circuit ? sim::AdcCounts(sim::SteadyState(*m_circuit, drive).input2Mv)
                            : 2 * m_output);
            // A countdown of 0 means no stray byte is due; a count of 1 arms it on this very
            // reply.
            if (m_strayCountdown > 0 && --m_strayCountdown == 0) {
                m_strayReads = 2;
            }
            break;
        case kCommandSetOutput2:
            // Without a second output the flag stays false, so the byte that follows is read as a
            // command of its own.
            m_output2ValueNext = m_secondOutput;
            break;
        case kCommandQueryByte0:
            m_waiting.push_back(m_secondOutput ? kV2Signature : 0);
            break;
        case kCommandQueryByte1:
            m_waiting.push_back(0);
            break;
        case kCommandIdentify:
            if (m_secondOutput) {
                for (const int byte : {int{'D'}, int{'R'}, int{'V'}, 2, kChipAtmega328p,
                                       BoardIdentity::kSupplyBit | BoardIdentity::kOutput2Bit}) {
                    m_waiting.push_back(byte);
                }
            }
            break;
        case kCommandReadSupply:
            if (m_secondOutput) {
                // The supply goes out as 19 and 136, since 19 × 256 + 136 = 5000, followed by the
                // 1.
                for (const int byte : {5000 / 256, 5000 % 256, 1}) {
                    m_waiting.push_back(byte);
                }
            }
            break;
        default:
            break;
    }
}

int FakeLink::Read() {
    std::unique_lock lock(m_mutex);
    // Only a read that has a byte to return is held; one on an empty line goes on to time out. The
    // wait gives up the mutex, so the test can call Holding and Release meanwhile.
    if (m_hold && !m_waiting.empty()) {
        m_holding = true;
        m_released.wait(lock, [this] { return !m_hold; });
        m_holding = false;
    }
    // Checked after the hold, because the test may have unplugged or closed the link while this
    // read was waiting.
    if (m_unplugged || !m_open) {
        m_error = m_open ? EIO : EBADF;
        return -1;
    }
    if (m_waiting.empty()) {
        if (m_strayReads > 0 && --m_strayReads == 0) {
            m_error = 0;
            return kStrayByte;
        }
        // The whole timeout passes on the fake clock alone, without sleeping.
        m_now += std::chrono::milliseconds(m_timeoutMs);
        m_error = ETIMEDOUT;
        return -1;
    }
    m_now += std::chrono::milliseconds(1);
    m_error = 0;
    const int byte = m_waiting.front();
    m_waiting.pop_front();
    return byte;
}

void FakeLink::ClearInput() {
    std::lock_guard lock(m_mutex);
    m_waiting.clear();
}

void FakeLink::SetTimeout(int milliseconds) {
    std::lock_guard lock(m_mutex);
    m_timeoutMs = milliseconds;
}

void FakeLink::Delay(double milliseconds) {
    std::lock_guard lock(m_mutex);
    m_now += std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double, std::milli>(milliseconds));
}

Link::Clock::time_point FakeLink::Now() {
    std::lock_guard lock(m_mutex);
    return m_now;
}

int FakeLink::LastError() {
    std::lock_guard lock(m_mutex);
    return m_error;
}

// m_open is left alone, so later calls fail with EIO rather than EBADF. A held read is not woken
// by this; it still needs Release.
void FakeLink::Unplug() {
    std::lock_guard lock(m_mutex);
    m_unplugged = true;
    m_waiting.clear();
}

void FakeLink::PlugIn() {
    std::lock_guard lock(m_mutex);
    m_unplugged = false;
}

void FakeLink::StrayByteAfterInput2Replies(int count) {
    std::lock_guard lock(m_mutex);
    m_strayCountdown = count;
}

void FakeLink::HoldNextReply() {
    std::lock_guard lock(m_mutex);
    m_hold = true;
}

bool FakeLink::Holding() const {
    std::lock_guard lock(m_mutex);
    return m_holding;
}

void FakeLink::Release() {
    {
        std::lock_guard lock(m_mutex);
        m_hold = false;
    }
    m_released.notify_all();
}

void FakeLink::GiveSecondOutput() {
    std::lock_guard lock(m_mutex);
    m_secondOutput = true;
}

int FakeLink::Output2() const {
    std::lock_guard lock(m_mutex);
    return m_output2;
}

std::vector<int> FakeLink::Sent() const {
    std::lock_guard lock(m_mutex);
    return m_sent;
}

int FakeLink::Output() const {
    std::lock_guard lock(m_mutex);
    return m_output;
}

int FakeLink::Opens() const {
    std::lock_guard lock(m_mutex);
    return m_opens;
}

bool FakeLink::IsOpen() const {
    std::lock_guard lock(m_mutex);
    return m_open && !m_unplugged;
}

}  // namespace dravosta::test
