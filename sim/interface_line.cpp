// SPDX-License-Identifier: GPL-3.0-or-later
// The virtual interface's line: the worker that polls the pty, bytes received and acted on once
// they have arrived, replies leaving byte by byte at their times, the faults that delay, pace,
// drop or add bytes, and the log of what was received.
#include "sim/virtual_interface.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <stdexcept>

#include "sim/interface_state.h"

namespace dravosta::sim {

void VirtualInterface::State::Start() {
    // The worker blocks every signal, so that a process's signals go to its own threads
    // (dravosta-sim's sigwait among them) and never interrupt the emulation.
    sigset_t all;
    sigset_t previous;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    try {
        m_worker = std::thread([this] { Run(); });
    } catch (...) {
        ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        throw;
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void VirtualInterface::State::Wake() {
    const std::uint64_t one = 1;
    // Only fails when the counter is about to overflow, and then the worker is awake anyway.
    if (::write(m_wakeFd, &one, sizeof one) < 0) {
        return;
    }
}

void VirtualInterface::State::Run() {
    // The default slack of 50 us would make every emulated byte leave that much late.
    ::prctl(PR_SET_TIMERSLACK, 1UL);
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        const Clock::time_point now = Clock::now();
        ReleaseDue(now);
        Flush();

        std::array<pollfd, 2> fds{};
        fds[0] = {m_wakeFd, POLLIN, 0};
        nfds_t count = 1;
        const std::uint64_t generation = m_ptyGeneration;
        std::optional<Clock::time_point> next = NextEvent(now);
        if (m_pty.masterFd >= 0) {
            short events = m_outgoing.empty() ? 0 : POLLOUT;
            if (now >= m_masterRestUntil) {
                events |= POLLIN;
            } else {
                next = std::min(next.value_or(m_masterRestUntil), m_masterRestUntil);
            }
            if (events != 0) {
                fds[1] = {m_pty.masterFd, events, 0};
                count = 2;
            }
        }
        timespec timeout{};
        timespec* timeoutPointer = nullptr;
        if (next) {
            const auto wait = std::max(Clock::duration::zero(), *next - now);
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
            timeout.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
            timeout.tv_nsec = static_cast<long>(ns % 1'000'000'000);
            timeoutPointer = &timeout;
        }

        m_polling = true;
        lock.unlock();
        const int ready = ::ppoll(fds.data(), count, timeoutPointer, nullptr);
        lock.lock();
        m_polling = false;
        ++m_pollsDone;
        m_pollDone.notify_all();
        if (ready <= 0) {
            continue;
        }
        if (fds[0].revents & POLLIN) {
            std::uint64_t counter = 0;
            if (::read(m_wakeFd, &counter, sizeof counter) < 0) {
                // EAGAIN: another wake-up already drained it.
            }
        }
        // Unplug() may have closed the master while we were polling it, and PlugIn() made
        // another one since, perhaps with the same descriptor.
        if (count == 2 && generation == m_ptyGeneration && m_pty.masterFd >= 0 &&
            fds[1].revents != 0) {
            ReadMaster(fds[1].revents, Clock::now());
        }
    }
}

void VirtualInterface::State::ReadMaster(short revents, Clock::time_point now) {
    if (revents & POLLIN) {
        std::array<std::uint8_t, 256> buffer{};
        const ssize_t got = ::read(m_pty.masterFd, buffer.data(), buffer.size());
        if (got > 0) {
            const Clock::time_point readAt = Clock::now();
            for (ssize_t i = 0; i < got; ++i) {
                Receive(buffer[static_cast<std::size_t>(i)], readAt);
            }
            return;
        }
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
            return;
        }
        m_masterRestUntil = now + kMasterRest;
        return;
    }
    if (revents & (POLLHUP | POLLERR | POLLNVAL)) {
        m_masterRestUntil = now + kMasterRest;
    }
}

void VirtualInterface::State::Receive(std::uint8_t value, Clock::time_point readAt) {
    if (m_inOrderDelay > Clock::duration::zero() && !m_options.realtime) {
        m_incoming.push_back({value, readAt});
        return;
    }
    if (!m_options.realtime) {
        Act(value, readAt);
        return;
    }
    const Clock::time_point completion = std::max(readAt, m_lastCompletion) + m_byteTime;
    m_lastCompletion = completion;
    m_incoming.push_back({value, completion});
}

void VirtualInterface::State::Reply(std::initializer_list<std::uint8_t> bytes,
                                    Clock::time_point at) {
    if (!m_answering) {
        return;
    }
    for (std::uint8_t value : bytes) {
        ReplyFault fault;
        if (auto found = m_faults.find(m_repliesGenerated++); found != m_faults.end()) {
            fault = found->second;
            m_faults.erase(found);
        }
        if (m_dropEvery > 0 &&
            ++m_repliesSinceDropEvery % static_cast<unsigned>(m_dropEvery) == 0) {
            fault.drop = true;
        }
        if (fault.drop) {
            continue;
        }
        // m_lastDeparture also covers the unsolicited byte last sent, so that with realtime a
        // reply byte never shares the line with it.
        const Clock::duration late =
            m_lateCommand == m_command ? m_lateCommandDelay : Clock::duration::zero();
        const Clock::time_point departure =
            std::max(at + m_replyDelay + m_inOrderDelay + late, m_lastDeparture) + m_replyPace +
            m_byteTime + fault.delay;
        m_lastDeparture = departure;
        m_replies.push_back({value, departure});
    }
    if (m_inOrderDelay > Clock::duration::zero()) {
        m_busyUntil = std::max(m_busyUntil, m_lastDeparture);
    }
}

void VirtualInterface::State::ReleaseDue(Clock::time_point now) {
    const bool inOrder = m_inOrderDelay > Clock::duration::zero();
    while (!m_incoming.empty() && m_incoming.front().completion <= now &&
           (!inOrder || m_busyUntil <= now)) {
        const IncomingByte byte = m_incoming.front();
        m_incoming.pop_front();
        Act(byte.value, inOrder ? std::max(byte.completion, m_busyUntil) : byte.completion);
    }
    const bool unsolicited = m_unsolicitedInterval > Clock::duration::zero() && m_pluggedIn;
    if (unsolicited && m_unsolicitedNext < now - kUnsolicitedCatchUp) {
        m_unsolicitedNext = now - kUnsolicitedCatchUp;
    }
    // Both streams in the order of their times, so that a late wake-up changes nothing.
    for (;;) {
        const bool replyDue = !m_replies.empty() && m_replies.front().departure <= now;
        const bool unsolicitedDue = unsolicited && m_unsolicitedNext <= now;
        if (replyDue && (!unsolicitedDue || m_replies.front().departure <= m_unsolicitedNext)) {
            m_outgoing.push_back(m_replies.front().value);
            m_lastReleased = m_replies.front().departure;
            m_replies.pop_front();
        } else if (unsolicitedDue) {
            const Clock::time_point at = m_unsolicitedNext;
            m_unsolicitedNext += m_unsolicitedInterval;
            if (!ReleaseUnsolicited(at)) {
                // The pty is full: those due until now are lost with this one.
                m_unsolicitedNext = std::max(m_unsolicitedNext, now + m_unsolicitedInterval);
            }
        } else {
            break;
        }
    }
}

// The unsolicited byte due `at`, unless the line or the pty is taken; false when the pty is
// full.
bool VirtualInterface::State::ReleaseUnsolicited(Clock::time_point at) {
    if (m_outgoing.size() >= kUnsolicitedBacklog) {
        Flush();
        if (m_outgoing.size() >= kUnsolicitedBacklog) {
            return false;
        }
    }
    if (m_options.realtime) {
        // Its byte time on the line, (at - kByteTime, at], must miss every reply byte's.
        const bool afterLastReply = at - m_lastReleased >= m_byteTime;
        const bool beforeNextReply =
            m_replies.empty() || m_replies.front().departure - at >= m_byteTime;
        if (!afterLastReply || !beforeNextReply) {
            return true;
        }
        m_lastDeparture = std::max(m_lastDeparture, at);
    }
    // Drawn only for a byte that goes, so that the bytes sent follow the seed.
    m_outgoing.push_back(static_cast<std::uint8_t>(m_unsolicitedRng() & 0xFF));
    return true;
}

void VirtualInterface::State::Flush() {
    while (m_pty.masterFd >= 0 && !m_outgoing.empty()) {
        const ssize_t written = ::write(m_pty.masterFd, m_outgoing.data(), m_outgoing.size());
        if (written > 0) {
            m_outgoing.erase(m_outgoing.begin(), m_outgoing.begin() + written);
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else {
            // Full (the program is not reading): the worker waits for POLLOUT.
            break;
        }
    }
}

std::optional<Clock::time_point> VirtualInterface::State::NextEvent(Clock::time_point now) const {
    std::optional<Clock::time_point> next;
    auto consider = [&next](Clock::time_point at) { next = std::min(next.value_or(at), at); };
    if (!m_incoming.empty()) {
        consider(m_inOrderDelay > Clock::duration::zero()
                     ? std::max(m_incoming.front().completion, m_busyUntil)
                     : m_incoming.front().completion);
    }
    if (!m_replies.empty()) {
        consider(m_replies.front().departure);
    }
    if (m_unsolicitedInterval > Clock::duration::zero() && m_pluggedIn) {
        consider(std::max(m_unsolicitedNext, now + kUnsolicitedTick));
    }
    return next;
}

void VirtualInterface::SetAnswering(bool answering) {
    std::lock_guard lock(m_state->m_mutex);
    m_state->m_answering = answering;
}

void VirtualInterface::SetReplyDelay(std::chrono::milliseconds delay) {
    if (delay < std::chrono::milliseconds::zero()) {
        throw std::invalid_argument("a reply delay cannot be negative");
    }
    std::lock_guard lock(m_state->m_mutex);
    m_state->m_replyDelay = delay;
}

void VirtualInterface::SetReplyPace(std::chrono::milliseconds pace) {
    if (pace < std::chrono::milliseconds::zero()) {
        throw std::invalid_argument("a reply pace cannot be negative");
    }
    std::lock_guard lock(m_state->m_mutex);
    m_state->m_replyPace = pace;
}

void VirtualInterface::SetInOrderDelay(std::chrono::milliseconds delay) {
    if (delay < std::chrono::milliseconds::zero()) {
        throw std::invalid_argument("an in-order delay cannot be negative");
    }
    std::lock_guard lock(m_state->m_mutex);
    m_state->m_inOrderDelay = delay;
    m_state->Wake();
}

void VirtualInterface::SetDropEvery(int n) {
    if (n < 0) {
        throw std::invalid_argument("SetDropEvery takes 0 (off) or a positive count");
    }
    std::lock_guard lock(m_state->m_mutex);
    m_state->m_dropEvery = n;
    m_state->m_repliesSinceDropEvery = 0;
}

void VirtualInterface::SetUnsolicitedRate(double bytesPerSecond) {
    if (!std::isfinite(bytesPerSecond) || bytesPerSecond < 0.0 ||
        bytesPerSecond > kMaxUnsolicitedRate) {
        throw std::invalid_argument("an unsolicited rate is from 0 to 1000000 bytes a second");
    }
    std::lock_guard lock(m_state->m_mutex);
    State& state = *m_state;
    if (bytesPerSecond == 0.0) {
        state.m_unsolicitedInterval = Clock::duration::zero();
        return;
    }
    // At most some eleven days apart, at least one byte time with realtime.
    const double seconds = std::min(1.0 / bytesPerSecond, 1e6);
    state.m_unsolicitedInterval = std::max(
        {std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)),
         state.m_byteTime, Clock::duration{1}});
    state.m_unsolicitedNext = Clock::now() + state.m_unsolicitedInterval;
    state.Wake();
}

void VirtualInterface::DropReplyByte(std::size_t index) {
    std::lock_guard lock(m_state->m_mutex);
    m_state->m_faults[m_state->m_repliesGenerated + index].drop = true;
}

void VirtualInterface::DelayReplyByte(std::size_t index, std::chrono::milliseconds delay) {
    std::lock_guard lock(m_state->m_mutex);
    m_state->m_faults[m_state->m_repliesGenerated + index].delay += delay;
}

void VirtualInterface::SendStray(const std::vector<std::uint8_t>& bytes) {
    std::lock_guard lock(m_state->m_mutex);
    if (!m_state->m_pluggedIn) {
        return;
    }
    m_state->m_outgoing.insert(m_state->m_outgoing.end(), bytes.begin(), bytes.end());
    m_state->Flush();
    if (!m_state->m_outgoing.empty()) {
        m_state->Wake();
    }
}

void VirtualInterface::SetCommandReplyDelay(std::uint8_t command, std::chrono::milliseconds delay) {
    if (delay < std::chrono::milliseconds::zero()) {
        throw std::invalid_argument("a reply delay cannot be negative");
    }
    std::lock_guard lock(m_state->m_mutex);
    m_state->m_lateCommand = delay > std::chrono::milliseconds::zero()
                                 ? std::optional<std::uint8_t>(command)
                                 : std::nullopt;
    m_state->m_lateCommandDelay = delay;
}

std::vector<ReceivedByte> VirtualInterface::Received() const {
    std::lock_guard lock(m_state->m_mutex);
    return m_state->m_log;
}

std::vector<std::uint8_t> VirtualInterface::ReceivedBytes() const {
    std::lock_guard lock(m_state->m_mutex);
    std::vector<std::uint8_t> bytes;
    bytes.reserve(m_state->m_log.size());
    for (const ReceivedByte& byte : m_state->m_log) {
        bytes.push_back(byte.value);
    }
    return bytes;
}

void VirtualInterface::ClearLog() {
    std::lock_guard lock(m_state->m_mutex);
    m_state->m_log.clear();
}

bool VirtualInterface::WaitForReceived(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_state->m_mutex);
    return m_state->m_receivedChanged.wait_for(lock, timeout,
                                               [&] { return m_state->m_log.size() >= count; });
}

}  // namespace dravosta::sim
