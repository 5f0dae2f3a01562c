// SPDX-License-Identifier: LGPL-3.0-or-later
#include "tavrix/tavrix.h"

#include "tavrix/device_path.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

struct LineSettings {
    int port = 0;
    speed_t speed = B9600;
    tcflag_t parity = 0;  // PARENB, PARODD and CMSPAR bits
    tcflag_t dataBits = CS8;
    bool twoStopBits = false;
};

struct Library {
    int fd = -1;
    milliseconds timeout{300};
    Clock::time_point timeBase = Clock::now();
    // Bytes received but not yet handed out: one read() takes in a whole reply.
    std::array<unsigned char, 256> input{};
    std::size_t inputHead = 0;
    std::size_t inputTail = 0;
    // What LASTERROR reports: the outcome of the last OPENCOM, SENDBYTE or READBYTE.
    int error = 0;

    void DropInput() { inputHead = inputTail = 0; }
};

Library g_lib;

std::optional<int> ParseNumber(std::string_view text) {
    int value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end || text.empty()) {
        return std::nullopt;
    }
    return value;
}

std::optional<speed_t> SpeedFor(int baud) {
    switch (baud) {
        case 50:
            return B50;
        case 75:
            return B75;
        case 110:
            return B110;
        case 134:
            return B134;
        case 150:
            return B150;
        case 200:
            return B200;
        case 300:
            return B300;
        case 600:
            return B600;
        case 1200:
            return B1200;
        case 1800:
            return B1800;
        case 2400:
            return B2400;
        case 4800:
            return B4800;
        case 9600:
            return B9600;
        case 19200:
            return B19200;
        case 38400:
            return B38400;
        case 57600:
            return B57600;
        case 115200:
            return B115200;
        case 230400:
            return B230400;
        case 460800:
            return B460800;
        case 500000:
            return B500000;
        case 576000:
            return B576000;
        case 921600:
            return B921600;
        case 1000000:
            return B1000000;
        default:
            return std::nullopt;
    }
}

// "COMn" or "COMn:baud,parity,data,stop"; anything else is refused rather than guessed at.
std::optional<LineSettings> ParseSettings(std::string_view text) {
    LineSettings settings;
    const auto colon = text.find(':');
    const std::string_view name = text.substr(0, colon);
    if (name.size() < 4 || name.size() > 5 || name.substr(0, 3) != "COM") {
        return std::nullopt;
    }
    const auto port = ParseNumber(name.substr(3));
    if (!port || *port < 1 || *port > 99 || name[3] == '0') {
        return std::nullopt;
    }
    settings.port = *port;
    if (colon == std::string_view::npos) {
        return settings;
    }

    std::string_view rest = text.substr(colon + 1);
    std::string_view fields[4];
    for (int i = 0; i < 4; ++i) {
        const auto comma = rest.find(',');
        if ((i < 3) == (comma == std::string_view::npos)) {
            return std::nullopt;
        }
        fields[i] = rest.substr(0, comma);
        rest = i < 3 ? rest.substr(comma + 1) : std::string_view{};
    }

    const auto baud = ParseNumber(fields[0]);
    const auto speed = baud ? SpeedFor(*baud) : std::nullopt;
    if (!speed) {
        return std::nullopt;
    }
    settings.speed = *speed;

    if (fields[1].size() != 1) {
        return std::nullopt;
    }
    switch (fields[1][0]) {
        case 'N':
            settings.parity = 0;
            break;
        case 'E':
            settings.parity = PARENB;
            break;
        case 'O':
            settings.parity = PARENB | PARODD;
            break;
        case 'M':
            settings.parity = PARENB | CMSPAR | PARODD;
            break;
        case 'S':
            settings.parity = PARENB | CMSPAR;
            break;
        default:
            return std::nullopt;
    }

    const auto data = ParseNumber(fields[2]);
    static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    if (!data || *data < 5 || *data > 8) {
        return std::nullopt;
    }
    settings.dataBits = kSizes[*data - 5];

    const auto stop = ParseNumber(fields[3]);
    if (!stop || (*stop != 1 && *stop != 2)) {
        return std::nullopt;
    }
    settings.twoStopBits = *stop == 2;
    return settings;
}

bool Configure(int fd, const LineSettings& settings) {
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) {
        return false;
    }
    cfmakeraw(&tio);
    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    tio.c_cflag |= CLOCAL | CREAD | settings.dataBits | settings.parity;
    if (settings.twoStopBits) {
        tio.c_cflag |= CSTOPB;
    }
    // With VMIN 1 a non-blocking read tells "nothing yet" (EAGAIN) from a hang-up (0); with
    // VMIN 0 both would read as 0.
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    if (cfsetispeed(&tio, settings.speed) != 0 || cfsetospeed(&tio, settings.speed) != 0) {
        return false;
    }
    return tcsetattr(fd, TCSANOW, &tio) == 0;
}

int Remaining(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Waits for `events` on the port until `deadline`: 0 when they came, ETIMEDOUT, EIO when the
// device hung up, or the errno of a failed poll().
int WaitFor(short events, Clock::time_point deadline) {
    pollfd pfd{g_lib.fd, events, 0};
    for (;;) {
        const int ready = poll(&pfd, 1, Remaining(deadline));
        if (ready > 0) {
            // POLLIN may come with POLLHUP while bytes are still buffered; read them first.
            return (pfd.revents & events) != 0 ? 0 : EIO;
        }
        if (ready == 0) {
            return ETIMEDOUT;
        }
        if (errno != EINTR) {
            return errno;
        }
    }
}

// Whichever strerror_r the C library declares, the text ends up in `buffer` or is returned.
[[maybe_unused]] const char* SystemText(int result, const char* buffer) {
    return result == 0 ? buffer : "Unknown error";
}
[[maybe_unused]] const char* SystemText(const char* text, const char*) {
    return text;
}

// The library's own words where a code means something particular to a port; the program shows
// them through LASTERROR.
const char* ErrorText(int code, char* buffer, std::size_t size) {
    switch (code) {
        case 0:
            return "No error";
        case EINVAL:
            return "Malformed port settings";
        case ENOENT:
            return "No such device";
        case EACCES:
            return "Permission denied";
        case ENOTTY:
            return "Not a serial port";
        case EBUSY:
            return "In use by another program";
        case EIO:
            return "Device disconnected";
        case ETIMEDOUT:
            return "Timed out";
        case EBADF:
            return "No port open";
        default:
            return SystemText(strerror_r(code, buffer, size), buffer);
    }
}

// Opens and sets up the port; the fd, or minus the errno-style reason it could not be opened.
int OpenPort(const std::string& path, const LineSettings& settings) {
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return -errno;
    }
    int error = 0;
    if (!isatty(fd)) {
        error = ENOTTY;
    } else if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // The lock is tied to this open file description, so closing releases it even if the
        // program dies; TIOCEXCL would outlive us on a pty and lock out our own reopen.
        error = errno == EWOULDBLOCK ? EBUSY : errno;
    } else if (!Configure(fd, settings)) {
        error = errno;
    }
    if (error != 0) {
        close(fd);
        return -error;
    }
    return fd;
}

}  // namespace

extern "C" {

int16_t OPENCOM(const char* settings) {
    return OPENPATH(nullptr, settings);
}

int16_t OPENPATH(const char* path, const char* settings) {
    CLOSECOM();
    const auto parsed = settings != nullptr ? ParseSettings(settings) : std::nullopt;
    if (!parsed) {
        g_lib.error = EINVAL;
        return 0;
    }
    const bool given = path != nullptr && *path != '\0';
    const int fd = OpenPort(given ? std::string(path) : tavrix::DevicePath(parsed->port), *parsed);
    if (fd < 0) {
        g_lib.error = -fd;
        return 0;
    }
    // A reply that arrived while the port was closed belongs to no command of ours.
    tcflush(fd, TCIOFLUSH);
    g_lib.fd = fd;
    return static_cast<int16_t>(parsed->port);
}

void CLOSECOM(void) {
    g_lib.error = 0;
    if (g_lib.fd < 0) {
        return;
    }
    close(g_lib.fd);
    g_lib.fd = -1;
    g_lib.DropInput();
}

void SENDBYTE(int16_t value) {
    if (g_lib.fd < 0) {
        g_lib.error = EBADF;
        return;
    }
    const unsigned char byte = static_cast<unsigned char>(value & 0xFF);
    const auto deadline = Clock::now() + g_lib.timeout;
    bool waited = false;
    for (;;) {
        const ssize_t written = write(g_lib.fd, &byte, 1);
        if (written == 1) {
            g_lib.error = 0;
            return;
        }
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0 && errno == EAGAIN) {
            // A driver may report room that the write then does not find; the time-out holds.
            g_lib.error =
                waited && Clock::now() >= deadline ? ETIMEDOUT : WaitFor(POLLOUT, deadline);
            waited = true;
            if (g_lib.error == 0) {
                continue;
            }
            return;
        }
        g_lib.error = written < 0 ? errno : EIO;
        return;
    }
}

int16_t READBYTE(void) {
    if (g_lib.fd < 0) {
        g_lib.error = EBADF;
        return -1;
    }
    if (g_lib.inputHead == g_lib.inputTail) {
        g_lib.DropInput();
        const auto deadline = Clock::now() + g_lib.timeout;
        for (;;) {
            // Waiting first spares a read() that would only say "nothing yet".
            g_lib.error = WaitFor(POLLIN, deadline);
            if (g_lib.error != 0) {
                return -1;
            }
            const ssize_t got = read(g_lib.fd, g_lib.input.data(), g_lib.input.size());
            if (got > 0) {
                g_lib.inputTail = static_cast<std::size_t>(got);
                break;
            }
            if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
                // End of file or an error: the device is gone.
                g_lib.error = got == 0 ? EIO : errno;
                return -1;
            }
        }
    }
    g_lib.error = 0;
    return g_lib.input[g_lib.inputHead++];
}

void TIMEOUTS(int16_t milliseconds) {
    g_lib.timeout = std::chrono::milliseconds(milliseconds > 0 ? milliseconds : 0);
}

void TIMEINIT(void) {
    g_lib.timeBase = Clock::now();
}

void DELAY(double milliseconds) {
    // The upper bound keeps the seconds within time_t; nobody waits for a century anyway.
    if (!(milliseconds > 0.0) || milliseconds > 1e12) {
        return;
    }
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    const double whole = std::floor(milliseconds / 1000.0);
    deadline.tv_sec += static_cast<time_t>(whole);
    deadline.tv_nsec += static_cast<long>((milliseconds - whole * 1000.0) * 1e6);
    if (deadline.tv_nsec >= 1'000'000'000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1'000'000'000L;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

void CLEARINPUT(void) {
    g_lib.DropInput();
    if (g_lib.fd >= 0) {
        tcflush(g_lib.fd, TCIFLUSH);
    }
}

int32_t LASTERROR(char* text, int32_t size) {
    if (text != nullptr && size > 0) {
        char buffer[128];
        const char* words = ErrorText(g_lib.error, buffer, sizeof buffer);
        const std::size_t length = std::min(std::strlen(words), static_cast<std::size_t>(size) - 1);
        std::memcpy(text, words, length);
        text[length] = '\0';
    }
    return g_lib.error;
}

}  // extern "C"
