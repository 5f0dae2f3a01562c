// The serial library's contract, on a real pty whose other side is the virtual interface.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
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

}  // namespace
}  // namespace dravosta::test
