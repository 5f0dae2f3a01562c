// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/sim_port.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>

#include "tavrix/tavrix.h"

namespace dravosta::test {

namespace {
std::string VariableFor(int comNumber) {
    return "TAVRIX_COM" + std::to_string(comNumber);
}
}  // namespace

SimPort::SimPort(int comNumber, sim::Options options)
    : m_variable(VariableFor(comNumber)), m_sim(options) {
    const std::string& link = options.link;
    ::setenv(m_variable.c_str(), link.empty() ? m_sim.SlavePath().c_str() : link.c_str(), 1);
}

SimPort::~SimPort() {
    CLOSECOM();
    ::unsetenv(m_variable.c_str());
}

std::string TestLinkPath(int comNumber) {
    return "/tmp/dravosta-test-" + std::to_string(::getpid()) + "-com" + std::to_string(comNumber);
}

bool WaitForUnreadInput(const std::string& slavePath, std::chrono::milliseconds timeout) {
    const int fd = ::open(slavePath.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    pollfd waiting{fd, POLLIN, 0};
    const bool came = ::poll(&waiting, 1, static_cast<int>(timeout.count())) == 1 &&
                      (waiting.revents & POLLIN) != 0;
    ::close(fd);
    return came;
}

void MakePortAbsent(int comNumber) {
    ::setenv(VariableFor(comNumber).c_str(), "/nonexistent/dravosta-test-port", 1);
}

}  // namespace dravosta::test
