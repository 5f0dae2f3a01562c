// SPDX-License-Identifier: GPL-3.0-or-later
// The serial library's contract, on a real pty whose other side is the virtual interface.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/fsuid.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <optional>
#include <string>

#include "tavrix/tavrix.h"
#include "tests/support/sim_port.h"

namespace dravosta::test {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The line settings live in the tty, so a second descriptor on it sees them.
termios TtySettings(const std::string& path) {
    termios tio{};
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    EXPECT_GE(fd, 0) << path;
    EXPECT_EQ(tcgetattr(fd, &tio), 0);
    ::close(fd);
    return tio;
}

template <typename F>
milliseconds TimeOf(F&& f) {
    const auto start = Clock::now();
    f();
    return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
}

TEST(TavrixOpen, AcceptsTheProgramsSettingsAndSetsTheLine) {
    SimPort com1(1);
    SimPort com2(2);
    const struct {
        const char* settings;
        int16_t port;
    } rows[] = {{"COM2:9600,N,8,1", 2}, {"COM1:9600,N,8,1", 1}, {"COM1", 1}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.settings);
        EXPECT_EQ(OPENCOM(row.settings), row.port);
        const termios tio = TtySettings((row.port == 1 ? com1 : com2)->SlavePath());
        EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B9600));
        EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
        EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB), 0u);
        EXPECT_EQ(tio.c_lflag & (ICANON | ECHO), 0u);
    }
}

// A path given to OPENPATH is opened in place of the one the port's name stands for, which may
// name no device at all; without a path the name's rule holds as for OPENCOM.
TEST(TavrixOpen, OpensTheGivenPathUnderThePortsName) {
    sim::VirtualInterface given{sim::Options{}};
    SimPort named(3);
    MakePortAbsent(2);
    const std::string path = given.SlavePath();
    const struct {
        const char* name;
        const char* path;
        const char* settings;
        int16_t port;
        int error;
        const sim::VirtualInterface* reached;
    } rows[] = {
        {"the given path", path.c_str(), "COM2:9600,N,8,1", 2, 0, &given},
        {"a bare name", path.c_str(), "COM7", 7, 0, &given},
        {"no path: the name's rule", nullptr, "COM3", 3, 0, &named.sim()},
        {"an empty path: the name's rule", "", "COM2", 0, ENOENT, nullptr},
        {"malformed settings", path.c_str(), "/dev/ttyUSB0", 0, EINVAL, nullptr},
        {"no settings", path.c_str(), nullptr, 0, EINVAL, nullptr},
        {"a path without a device", "/nonexistent/dravosta-port", "COM3", 0, ENOENT, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(OPENPATH(row.path, row.settings), row.port);
        EXPECT_EQ(LASTERROR(nullptr, 0), row.error);
        if (row.reached != nullptr) {
            const termios tio = TtySettings(row.reached->SlavePath());
            EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B9600));
            EXPECT_EQ(tio.c_lflag & (ICANON | ECHO), 0u) << "the line was set up";
            const int other = ::open(row.reached->SlavePath().c_str(), O_RDWR | O_NOCTTY);
            ASSERT_GE(other, 0);
            EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0) << "the port holds its lock";
            ::close(other);
        }
        CLOSECOM();
    }
}

TEST(TavrixOpen, OtherLineSettingsReachTheTty) {
    SimPort com3(3);
    // A pty keeps the speed and stop bits but always runs 8N, so only those two can be seen.
    ASSERT_NE(OPENCOM("COM3:19200,N,8,2"), 0);
    const termios tio = TtySettings(com3->SlavePath());
    EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B19200));
    EXPECT_EQ(tio.c_cflag & CSTOPB, static_cast<tcflag_t>(CSTOPB));
}

TEST(TavrixOpen, RefusesMalformedSettings) {
    SimPort com1(1);
    const char* rows[] = {"",
                          "COM",
                          "COM0",
                          "COM01",
                          "COM100",
                          "LPT1",
                          "com1",
                          "COM1:",
                          "COM1:9601,N,8,1",
                          "COM1:fast,N,8,1",
                          "COM1:9600,X,8,1",
                          "COM1:9600,NN,8,1",
                          "COM1:9600,N,9,1",
                          "COM1:9600,N,8,3",
                          "COM1:9600,N,8",
                          "COM1:9600,N,8,1,",
                          "COM1 :9600,N,8,1"};
    for (const char* row : rows) {
        EXPECT_EQ(OPENCOM(row), 0) << '"' << row << '"';
    }
    EXPECT_EQ(OPENCOM(nullptr), 0);
}

TEST(TavrixOpen, FailsWithoutADeviceOrOnAFile) {
    MakePortAbsent(2);
    EXPECT_EQ(OPENCOM("COM2:9600,N,8,1"), 0);

    char file[] = "/tmp/dravosta-not-a-tty-XXXXXX";
    const int fd = ::mkstemp(file);
    ASSERT_GE(fd, 0);
    ::close(fd);
    ::setenv("TAVRIX_COM4", file, 1);
    EXPECT_EQ(OPENCOM("COM4"), 0);
    ::unlink(file);
    ::unsetenv("TAVRIX_COM4");

    // Without a variable the name maps to /dev/ttyS<n-1>, which no machine has for COM99.
    ::unsetenv("TAVRIX_COM99");
    EXPECT_EQ(OPENCOM("COM99"), 0);
}

TEST(TavrixOpen, FailsWithoutPermission) {
    SimPort com2(2);
    const std::string slave = com2->SlavePath();
    const char* path = slave.c_str();
    struct stat st {};
    ASSERT_EQ(::stat(path, &st), 0);
    ASSERT_EQ(::chmod(path, 0), 0);
    // Root opens anything; as "nobody" for file access (this thread only), it cannot.
    const bool root = ::geteuid() == 0;
    if (root) {
        ::setfsuid(65534);
    }
    EXPECT_EQ(OPENCOM("COM2"), 0);
    if (root) {
        ::setfsuid(0);
    }
    ::chmod(path, st.st_mode & 07777);
    EXPECT_NE(OPENCOM("COM2"), 0);
}

TEST(TavrixOpen, IsExclusiveUntilClosed) {
    SimPort com2(2);
    const int other = ::open(com2->SlavePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(OPENCOM("COM2"), 0) << "a port another program holds must not be shared";
    ::close(other);

    ASSERT_NE(OPENCOM("COM2"), 0);
    const int probe = ::open(com2->SlavePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(probe, 0);
    EXPECT_NE(::flock(probe, LOCK_EX | LOCK_NB), 0) << "the open port holds its lock";
    // Reopening while open closes first, so the program's own lock does not lock it out.
    EXPECT_NE(OPENCOM("COM2"), 0);
    CLOSECOM();
    EXPECT_EQ(::flock(probe, LOCK_EX | LOCK_NB), 0) << "closing releases the lock";
    ::close(probe);
}

TEST(TavrixRead, TimesOutAfterTheTimeOut) {
    SimPort com2(2);
    com2->SetAnswering(false);
    ASSERT_NE(OPENCOM("COM2"), 0);
    const struct {
        int16_t timeout;
        milliseconds low, high;
    } rows[] = {{300, milliseconds(295), milliseconds(600)},
                {50, milliseconds(48), milliseconds(300)},
                {0, milliseconds(0), milliseconds(100)}};
    for (const auto& row : rows) {
        TIMEOUTS(row.timeout);
        int16_t byte = 0;
        const auto took = TimeOf([&] { byte = READBYTE(); });
        EXPECT_LT(byte, 0);
        EXPECT_GE(took, row.low) << row.timeout;
        EXPECT_LT(took, row.high) << row.timeout;
    }
}

TEST(TavrixRead, ReturnsAtOnceAfterAHangUp) {
    SimPort com2(2);
    ASSERT_NE(OPENCOM("COM2"), 0);
    TIMEOUTS(300);
    com2->HangUp();
    for (int i = 0; i < 3; ++i) {
        int16_t byte = 0;
        EXPECT_LT(TimeOf([&] { byte = READBYTE(); }), milliseconds(150));
        EXPECT_LT(byte, 0);
    }
    SENDBYTE(56);  // must neither block nor crash on a dead line
}

TEST(TavrixNoPort, EveryRoutineReturnsAtOnce) {
    CLOSECOM();
    TIMEOUTS(300);
    const auto took = TimeOf([] {
        CLOSECOM();
        SENDBYTE(56);
        CLEARINPUT();
        TIMEINIT();
        EXPECT_LT(READBYTE(), 0);
    });
    EXPECT_LT(took, milliseconds(50));
}

TEST(TavrixDelay, WaitsTheGivenTime) {
    const struct {
        double ms;
        milliseconds low, high;
    } rows[] = {{100.0, milliseconds(100), milliseconds(160)},
                {5.5, milliseconds(5), milliseconds(60)},
                {0.0, milliseconds(0), milliseconds(20)},
                {-5.0, milliseconds(0), milliseconds(20)}};
    for (const auto& row : rows) {
        const auto took = TimeOf([&] { DELAY(row.ms); });
        EXPECT_GE(took, row.low) << row.ms;
        EXPECT_LT(took, row.high) << row.ms;
    }
}

TEST(TavrixClearInput, ClearingOrReopeningDiscardsWhatIsWaiting) {
    const struct {
        const char* name;
        void (*discard)();
    } rows[] = {{"CLEARINPUT", [] { CLEARINPUT(); }},
                {"reopening", [] { ASSERT_NE(OPENCOM("COM2"), 0); }}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SimPort com2(2);
        ASSERT_NE(OPENCOM("COM2"), 0);
        TIMEOUTS(300);
        com2->SendStray({7, 8, 9});
        ASSERT_EQ(READBYTE(), 7);
        DELAY(50);
        row.discard();
        TIMEOUTS(50);
        EXPECT_LT(READBYTE(), 0) << "8 and 9 are gone";
    }
}

std::string LastErrorText() {
    char text[128];
    LASTERROR(text, sizeof text);
    return text;
}

// A pty of the test's own, named TAVRIX_COMn, whose master side nobody reads.
class RawPty {
  public:
    explicit RawPty(int comNumber) : m_variable("TAVRIX_COM" + std::to_string(comNumber)) {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
        EXPECT_GE(m_master, 0);
        EXPECT_EQ(::grantpt(m_master), 0);
        EXPECT_EQ(::unlockpt(m_master), 0);
        ::setenv(m_variable.c_str(), ::ptsname(m_master), 1);
    }
    ~RawPty() {
        CLOSECOM();
        HangUp();
        ::unsetenv(m_variable.c_str());
    }
    RawPty(const RawPty&) = delete;
    RawPty& operator=(const RawPty&) = delete;

    void HangUp() {
        if (m_master >= 0) {
            ::close(m_master);
            m_master = -1;
        }
    }

  private:
    std::string m_variable;
    int m_master = -1;
};

// COM2 on a virtual interface, and whatever a row puts in its way.
struct OpenScene {
    SimPort com2{2};
    std::filesystem::path folder = [] {
        char name[] = "/tmp/dravosta-open-XXXXXX";
        return std::filesystem::path(::mkdtemp(name));
    }();
    int holder = -1;
    std::optional<mode_t> slaveMode;  // set while the slave is locked away from this thread

    ~OpenScene() {
        if (slaveMode) {
            if (::geteuid() == 0) {
                ::setfsuid(0);
            }
            ::chmod(com2->SlavePath().c_str(), *slaveMode);
        }
        if (holder >= 0) {
            ::close(holder);
        }
        std::filesystem::remove_all(folder);
    }
    void PointAt(const std::filesystem::path& path) { ::setenv("TAVRIX_COM2", path.c_str(), 1); }
};

TEST(TavrixLastError, TellsWhyAnOpenFailed) {
    const struct {
        const char* name;
        const char* settings;
        int code;
        const char* text;
        void (*arrange)(OpenScene&);
    } rows[] = {
        {"opened", "COM2", 0, "No error", [](OpenScene&) {}},
        {"malformed", "COM2:9601,N,8,1", EINVAL, "Malformed port settings", [](OpenScene&) {}},
        {"no such path", "COM2", ENOENT, "No such device",
         [](OpenScene& s) { s.PointAt(s.folder / "ttyUSB0"); }},
        {"dangling symlink", "COM2", ENOENT, "No such device",
         [](OpenScene& s) {
             std::filesystem::create_symlink(s.folder / "gone", s.folder / "link");
             s.PointAt(s.folder / "link");
         }},
        {"regular file", "COM2", ENOTTY, "Not a serial port",
         [](OpenScene& s) {
             ::close(::open((s.folder / "file").c_str(), O_CREAT | O_WRONLY, 0600));
             s.PointAt(s.folder / "file");
         }},
        {"folder", "COM2", EISDIR, std::strerror(EISDIR),
         [](OpenScene& s) { s.PointAt(s.folder); }},
        {"no permission", "COM2", EACCES, "Permission denied",
         [](OpenScene& s) {
             // Root opens anything; as "nobody" for file access (this thread only), it cannot.
             struct stat st {};
             ASSERT_EQ(::stat(s.com2->SlavePath().c_str(), &st), 0);
             s.slaveMode = st.st_mode & 07777;
             ASSERT_EQ(::chmod(s.com2->SlavePath().c_str(), 0), 0);
             if (::geteuid() == 0) {
                 ::setfsuid(65534);
             }
         }},
        {"held by another program", "COM2", EBUSY, "In use by another program",
         [](OpenScene& s) {
             s.holder = ::open(s.com2->SlavePath().c_str(), O_RDWR | O_NOCTTY);
             ASSERT_EQ(::flock(s.holder, LOCK_EX | LOCK_NB), 0);
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        OpenScene scene;
        row.arrange(scene);
        const int16_t port = OPENCOM(row.settings);
        EXPECT_EQ(port != 0, row.code == 0) << port;
        EXPECT_EQ(LASTERROR(nullptr, 0), row.code);
        EXPECT_EQ(LastErrorText(), row.text);
    }
}

TEST(TavrixLastError, TellsATimeOutFromAHangUp) {
    const struct {
        const char* name;
        void (*act)(sim::VirtualInterface&);
        int code;
        const char* text;
    } rows[] = {
        {"a byte arrives",
         [](sim::VirtualInterface& sim) {
             sim.SendStray({5});
             EXPECT_EQ(READBYTE(), 5);
         },
         0, "No error"},
        {"a byte is sent", [](sim::VirtualInterface&) { SENDBYTE(48); }, 0, "No error"},
        {"nothing arrives",
         [](sim::VirtualInterface& sim) {
             sim.SetAnswering(false);
             TIMEOUTS(50);
             EXPECT_LT(READBYTE(), 0);
         },
         ETIMEDOUT, "Timed out"},
        {"read after a hang-up",
         [](sim::VirtualInterface& sim) {
             sim.HangUp();
             EXPECT_LT(READBYTE(), 0);
         },
         EIO, "Device disconnected"},
        {"send after a hang-up",
         [](sim::VirtualInterface& sim) {
             sim.HangUp();
             SENDBYTE(48);
         },
         EIO, "Device disconnected"},
        {"read with no port",
         [](sim::VirtualInterface&) {
             CLOSECOM();
             EXPECT_LT(READBYTE(), 0);
         },
         EBADF, "No port open"},
        {"send with no port",
         [](sim::VirtualInterface&) {
             CLOSECOM();
             SENDBYTE(48);
         },
         EBADF, "No port open"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SimPort com2(2);
        ASSERT_NE(OPENCOM("COM2"), 0);
        // A wait long enough that a hang-up taken for a time-out would show in the code.
        TIMEOUTS(1000);
        row.act(com2.sim());
        EXPECT_EQ(LASTERROR(nullptr, 0), row.code);
        EXPECT_EQ(LastErrorText(), row.text);
    }
}

TEST(TavrixLastError, OnlyCloseResetsIt) {
    MakePortAbsent(2);
    ASSERT_EQ(OPENCOM("COM2"), 0);
    TIMEOUTS(50);
    TIMEINIT();
    DELAY(1);
    CLEARINPUT();
    EXPECT_EQ(LASTERROR(nullptr, 0), ENOENT);
    CLOSECOM();
    EXPECT_EQ(LASTERROR(nullptr, 0), 0);
}

TEST(TavrixLastError, CutsTheTextToTheBuffer) {
    MakePortAbsent(2);
    ASSERT_EQ(OPENCOM("COM2"), 0);
    const struct {
        int32_t size;
        const char* text;  // nullptr: the buffer is left alone
    } rows[] = {{1, ""},
                {4, "No "},
                {14, "No such devic"},
                {15, "No such device"},
                {64, "No such device"},
                {0, nullptr},
                {-1, nullptr}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.size);
        char buffer[80];
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(LASTERROR(buffer, row.size), ENOENT);
        if (row.text == nullptr) {
            EXPECT_EQ(buffer[0], '#');
            continue;
        }
        EXPECT_STREQ(buffer, row.text);
        EXPECT_EQ(buffer[row.size], '#') << "nothing is written past the size";
    }
    EXPECT_EQ(LASTERROR(nullptr, 64), ENOENT);
}

TEST(TavrixOpen, DiscardsWhatArrivedWhileClosed) {
    SimPort com2(2);
    ASSERT_NE(OPENCOM("COM2"), 0);
    CLOSECOM();
    com2->SendStray({7, 8, 9});
    // The interface keeps the tty open, so the bytes wait in its input queue.
    const int probe = ::open(com2->SlavePath().c_str(), O_RDONLY | O_NOCTTY);
    ASSERT_GE(probe, 0);
    int waiting = 0;
    for (int i = 0; i < 500 && waiting < 3; ++i) {
        DELAY(10);
        ASSERT_EQ(::ioctl(probe, FIONREAD, &waiting), 0);
    }
    ::close(probe);
    ASSERT_EQ(waiting, 3);

    ASSERT_NE(OPENCOM("COM2"), 0);
    TIMEOUTS(100);
    EXPECT_LT(READBYTE(), 0) << "a reply from before the open";
    EXPECT_EQ(LASTERROR(nullptr, 0), ETIMEDOUT);
}

TEST(TavrixSend, GivesUpWithinTheTimeOutWhenNobodyReads) {
    RawPty com3(3);
    ASSERT_NE(OPENCOM("COM3"), 0);
    TIMEOUTS(100);
    int sent = 0;
    milliseconds last{};
    // The library is used from this thread only while the main thread waits for it.
    auto filling = std::async(std::launch::async, [&] {
        for (; sent < 1'000'000; ++sent) {
            last = TimeOf([] { SENDBYTE(0x55); });
            if (LASTERROR(nullptr, 0) != 0) {
                break;
            }
        }
    });
    if (filling.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "SENDBYTE blocked on a full buffer";
        com3.HangUp();  // a hang-up wakes a blocked write
    }
    filling.wait();
    EXPECT_GT(sent, 0) << "the output buffer takes bytes until it is full";
    EXPECT_EQ(LASTERROR(nullptr, 0), ETIMEDOUT);
    EXPECT_GE(last, milliseconds(95));
    EXPECT_LT(last, milliseconds(3000));

    // A full buffer does not hide a hang-up.
    com3.HangUp();
    SENDBYTE(0x55);
    EXPECT_EQ(LASTERROR(nullptr, 0), EIO);
    EXPECT_LT(READBYTE(), 0);
    EXPECT_EQ(LASTERROR(nullptr, 0), EIO);
}

}  // namespace
}  // namespace dravosta::test
