// SPDX-License-Identifier: GPL-3.0-or-later
// The virtual interface's pty and its plugging: making the pseudo-terminal and the link to it,
// unplugging and plugging back in, and the interface's construction and end.
#include "sim/virtual_interface.h"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <utility>

#include "sim/interface_state.h"

namespace dravosta::sim {

[[noreturn]] void ThrowErrno(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

void ClosePty(Pty& pty) {
    for (int* fd : {&pty.masterFd, &pty.slaveFd}) {
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    }
    pty.slavePath.clear();
}

Pty OpenPty() {
    Pty pty;
    try {
        pty.masterFd = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (pty.masterFd < 0) {
            ThrowErrno("posix_openpt");
        }
        if (::grantpt(pty.masterFd) != 0 || ::unlockpt(pty.masterFd) != 0) {
            ThrowErrno("grantpt/unlockpt");
        }
        std::array<char, 128> name{};
        if (::ptsname_r(pty.masterFd, name.data(), name.size()) != 0) {
            ThrowErrno("ptsname_r");
        }
        pty.slavePath = name.data();

        // Held open while plugged in: while it is, the program may close and reopen the slave
        // without the master ever seeing a hang-up.
        pty.slaveFd = ::open(pty.slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (pty.slaveFd < 0) {
            ThrowErrno("open pty slave");
        }
        // Raw at once: with the default echo, every reply would come back to us as a command.
        termios tio{};
        if (::tcgetattr(pty.slaveFd, &tio) != 0) {
            ThrowErrno("tcgetattr");
        }
        ::cfmakeraw(&tio);
        ::cfsetspeed(&tio, B9600);
        if (::tcsetattr(pty.slaveFd, TCSANOW, &tio) != 0) {
            ThrowErrno("tcsetattr");
        }

        const int flags = ::fcntl(pty.masterFd, F_GETFL);
        if (flags < 0 || ::fcntl(pty.masterFd, F_SETFL, flags | O_NONBLOCK) != 0) {
            ThrowErrno("fcntl O_NONBLOCK");
        }
    } catch (...) {
        ClosePty(pty);
        throw;
    }
    return pty;
}

void CheckLinkReplaceable(const std::string& link) {
    struct stat info {};
    if (::lstat(link.c_str(), &info) == 0 && !S_ISLNK(info.st_mode)) {
        throw std::runtime_error(link + " exists and is not a symlink; not replacing it");
    }
}

void MakeLink(const std::string& link, const std::string& target) {
    CheckLinkReplaceable(link);
    static std::atomic<unsigned> serial{0};
    const std::string temporary =
        link + ".new-" + std::to_string(::getpid()) + "-" + std::to_string(serial++);
    ::unlink(temporary.c_str());
    if (::symlink(target.c_str(), temporary.c_str()) != 0 ||
        ::rename(temporary.c_str(), link.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        throw std::system_error(error, std::generic_category(), "cannot create the link " + link);
    }
}

void RemoveLink(const std::string& link, const std::string& target) {
    std::string current(4096, '\0');
    const ssize_t length = ::readlink(link.c_str(), current.data(), current.size());
    if (length >= 0 &&
        std::string_view(current.data(), static_cast<std::size_t>(length)) == target) {
        ::unlink(link.c_str());
    }
}

VirtualInterface::State::~State() {
    {
        std::unique_lock lock(m_mutex);
        m_stopping = true;
        Unplug(lock);
    }
    if (m_worker.joinable()) {
        Wake();
        m_worker.join();
    }
    ClosePty(m_pty);
    if (m_wakeFd >= 0) {
        ::close(m_wakeFd);
    }
}

void VirtualInterface::State::Open() {
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wakeFd < 0) {
        ThrowErrno("eventfd");
    }
    if (!m_options.link.empty()) {
        CheckLinkReplaceable(m_options.link);
    }
    m_pty = OpenPty();
    ++m_ptyGeneration;
    m_pluggedIn = true;
    if (!m_options.link.empty()) {
        MakeLink(m_options.link, m_pty.slavePath);
    }
}

// Under the mutex, which `lock` holds.
void VirtualInterface::State::Unplug(std::unique_lock<std::mutex>& lock) {
    if (!m_pluggedIn) {
        return;
    }
    m_pluggedIn = false;
    // First, so that no one opens the pty as it goes.
    if (!m_options.link.empty()) {
        RemoveLink(m_options.link, m_pty.slavePath);
    }
    // The worker leaves its poll before the master closes, so that the program's port hangs up
    // at once; it polls the master no more once it is out of m_pty.
    Pty gone = m_pty;
    m_pty = Pty{};
    ++m_ptyGeneration;
    Wake();
    const std::uint64_t polls = m_pollsDone;
    m_pollDone.wait(lock, [this, polls] { return !m_polling || m_pollsDone != polls; });
    // Our own slave descriptor goes too; otherwise the line would stay up for the program.
    ClosePty(gone);
    m_incoming.clear();
    m_replies.clear();
    m_outgoing.clear();
    // The line is free at once when plugged back in, whatever was waiting on it.
    m_lastCompletion = {};
    m_lastDeparture = {};
    m_busyUntil = {};
    m_awaitingOutputValue = false;
    m_argument.reset();
    Wake();
}

VirtualInterface::VirtualInterface(Options options)
    : m_state(std::make_unique<State>(Checked(std::move(options)))) {
    m_state->Open();
    m_state->Start();
}

VirtualInterface::~VirtualInterface() = default;

std::string VirtualInterface::SlavePath() const {
    std::lock_guard lock(m_state->m_mutex);
    return m_state->m_pty.slavePath;
}

void VirtualInterface::Unplug() {
    std::unique_lock lock(m_state->m_mutex);
    m_state->Unplug(lock);
}

void VirtualInterface::HangUp() {
    Unplug();
}

void VirtualInterface::PlugIn() {
    std::lock_guard lock(m_state->m_mutex);
    State& state = *m_state;
    if (state.m_pluggedIn) {
        return;
    }
    const std::string& link = state.m_options.link;
    if (!link.empty()) {
        CheckLinkReplaceable(link);
    }
    Pty pty = OpenPty();
    if (!link.empty()) {
        try {
            MakeLink(link, pty.slavePath);
        } catch (...) {
            ClosePty(pty);
            throw;
        }
    }
    state.m_pty = std::move(pty);
    ++state.m_ptyGeneration;
    state.m_pluggedIn = true;
    state.m_masterRestUntil = {};
    state.m_unsolicitedNext = Clock::now() + state.m_unsolicitedInterval;
    state.Wake();
}

bool VirtualInterface::PluggedIn() const {
    std::lock_guard lock(m_state->m_mutex);
    return m_state->m_pluggedIn;
}

std::string DefaultLinkPath() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat info {};
    if (runtime != nullptr && *runtime != '\0' && ::stat(runtime, &info) == 0 &&
        S_ISDIR(info.st_mode)) {
        return std::string(runtime) + "/dravosta-com2";
    }
    return "/tmp/dravosta-com2-" + std::to_string(::getuid());
}

}  // namespace dravosta::sim
