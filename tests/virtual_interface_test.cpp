// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/virtual_interface.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tavrix/tavrix.h"
#include "tests/support/sim_port.h"
#include "tests/support/temp_dir.h"

namespace dravosta::sim {
namespace {

using namespace std::chrono_literals;
using test::TempDir;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// The program's end of the pty, opened the way the serial library does.
class Slave {
  public:
    explicit Slave(const std::string& path) { Open(path); }
    ~Slave() { Close(); }
    Slave(const Slave&) = delete;
    Slave& operator=(const Slave&) = delete;

    void Open(const std::string& path) {
        m_fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (m_fd < 0) {
            throw std::runtime_error("cannot open " + path);
        }
        termios tio{};
        ::tcgetattr(m_fd, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(m_fd, TCSANOW, &tio);
    }

    void Close() {
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }

    int fd() const { return m_fd; }

    void Write(const Bytes& bytes) {
        ASSERT_EQ(::write(m_fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // Reads until `count` bytes have come or `timeout` has passed.
    Bytes Read(std::size_t count, std::chrono::milliseconds timeout = 1000ms) {
        Bytes bytes;
        const auto deadline = Clock::now() + timeout;
        while (bytes.size() < count) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            pollfd pfd{m_fd, POLLIN, 0};
            if (left.count() < 0 || ::poll(&pfd, 1, static_cast<int>(left.count()) + 1) <= 0) {
                break;
            }
            std::uint8_t byte = 0;
            if (::read(m_fd, &byte, 1) == 1) {
                bytes.push_back(byte);
            } else if (errno != EAGAIN) {
                break;
            }
        }
        return bytes;
    }

  private:
    int m_fd = -1;
};

struct Rig {
    explicit Rig(Options options = {}) : sim(options), slave(sim.SlavePath()) {}
    VirtualInterface sim;
    Slave slave;
};

Options Resistor(bool realtime = false) {
    return {.circuit = Circuit::Resistor, .realtime = realtime};
}

struct CommandRow {
    const char* name;
    Circuit circuit;
    Bytes send;
    Bytes reply;
    int output;
};

// The row's name, not its bytes, in the test's name as CTest lists it.
void PrintTo(const CommandRow& row, std::ostream* out) {
    *out << row.name;
}

class VirtualCommand : public ::testing::TestWithParam<CommandRow> {};

TEST_P(VirtualCommand, AnswersAsTheFirmwareDoes) {
    const CommandRow& row = GetParam();
    for (bool realtime : {false, true}) {
        SCOPED_TRACE(realtime ? "realtime" : "immediate");
        Rig rig({.circuit = row.circuit, .realtime = realtime});
        rig.slave.Write(row.send);
        EXPECT_EQ(rig.slave.Read(row.reply.size()), row.reply);
        EXPECT_EQ(rig.slave.Read(1, 50ms), Bytes{}) << "nothing more";
        ASSERT_TRUE(rig.sim.WaitForReceived(row.send.size(), 1000ms));
        EXPECT_EQ(rig.sim.ReceivedBytes(), row.send);
        EXPECT_EQ(rig.sim.Output(), row.output);
    }
}

// Resistor at output 255: input 1 = 2500 mV = 512 counts, input 2 = 5000 mV = 1023 counts.
INSTANTIATE_TEST_SUITE_P(
    Virtual, VirtualCommand,
    ::testing::Values(
        CommandRow{"Version", Circuit::Led, {48}, {kFirmwareVersion}, 0},
        CommandRow{"BoardId", Circuit::Led, {49}, {kBoardId}, 0},
        CommandRow{"Input1HighByteFirst", Circuit::Resistor, {64, 255, 56}, {2, 0}, 255},
        CommandRow{"Input2OnTheOutput", Circuit::Resistor, {64, 255, 57}, {3, 255}, 255},
        CommandRow{"Input1AtZero", Circuit::Resistor, {56}, {0, 0}, 0},
        CommandRow{"NpnCollectorHighAtZero", Circuit::Npn, {57}, {3, 255}, 0},
        CommandRow{"OutputValueIsNoCommand", Circuit::Led, {64, 56, 48}, {kFirmwareVersion}, 56},
        CommandRow{
            "UnknownBytesIgnored", Circuit::Led, {0, 7, 200, 255, 48}, {kFirmwareVersion}, 0},
        CommandRow{"StartSequenceAccepted", Circuit::Led, {18, 17, 1, 49}, {kBoardId}, 0},
        CommandRow{"SeveralInOneWrite",
                   Circuit::Led,
                   {48, 49, 48},
                   {kFirmwareVersion, kBoardId, kFirmwareVersion},
                   0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VirtualInterface, OverrideIsSentUnclampedUntilCleared) {
    Rig rig(Resistor());
    rig.sim.OverrideInput(1, 1024);
    rig.sim.OverrideInput(2, 0x1FF);
    rig.slave.Write({56, 57});
    EXPECT_EQ(rig.slave.Read(4), (Bytes{4, 0, 1, 255}));
    EXPECT_EQ(rig.sim.Reading(1), 0) << "Reading() ignores the override";

    rig.sim.OverrideInput(1, std::nullopt);
    rig.slave.Write({56});
    EXPECT_EQ(rig.slave.Read(2), (Bytes{0, 0}));
    EXPECT_THROW(rig.sim.OverrideInput(3, 1), std::invalid_argument);
}

TEST(VirtualInterface, DropsTheReplyByteSoManyPlacesAhead) {
    const struct {
        std::size_t index;
        Bytes expected;  // for two 56 commands, each answered 1, 2
    } rows[] = {{0, {2, 1, 2}}, {1, {1, 1, 2}}, {2, {1, 2, 2}}, {3, {1, 2, 1}}};
    for (const auto& row : rows) {
        SCOPED_TRACE("index " + std::to_string(row.index));
        Rig rig(Resistor());
        rig.sim.OverrideInput(1, 0x0102);
        rig.sim.DropReplyByte(row.index);
        rig.slave.Write({56, 56});
        EXPECT_EQ(rig.slave.Read(3), row.expected);
        EXPECT_EQ(rig.slave.Read(1, 50ms), Bytes{});
        // The fault is spent: the next exchange is whole.
        rig.slave.Write({56});
        EXPECT_EQ(rig.slave.Read(2), (Bytes{1, 2}));
    }
}

TEST(VirtualInterface, DelayedReplyByteHoldsBackTheOnesAfterIt) {
    for (std::size_t index : {0u, 1u}) {
        SCOPED_TRACE("index " + std::to_string(index));
        Rig rig;
        rig.sim.DelayReplyByte(index, 250ms);
        const auto start = Clock::now();
        rig.slave.Write({48, 49});
        std::vector<Clock::duration> arrivals;
        Bytes got;
        for (int i = 0; i < 2; ++i) {
            const Bytes byte = rig.slave.Read(1, 2000ms);
            ASSERT_EQ(byte.size(), 1u);
            got.push_back(byte[0]);
            arrivals.push_back(Clock::now() - start);
        }
        EXPECT_EQ(got, (Bytes{kFirmwareVersion, kBoardId}));
        for (std::size_t i = index; i < 2; ++i) {
            EXPECT_GE(arrivals[i], 240ms) << "byte " << i;
        }
        if (index == 1) {
            EXPECT_LT(arrivals[0], 200ms) << "the byte before the delayed one is not held";
        }
    }
}

TEST(VirtualInterface, StrayBytesArriveUnaskedAndAreNoReplyBytes) {
    Rig rig;
    rig.sim.DropReplyByte(0);
    rig.sim.SendStray({0xAA, 0x55, 0x00});
    EXPECT_EQ(rig.slave.Read(3), (Bytes{0xAA, 0x55, 0x00}));
    rig.slave.Write({48, 49});
    EXPECT_EQ(rig.slave.Read(2, 200ms), Bytes{kBoardId}) << "the drop hits the first reply";
    EXPECT_EQ(rig.sim.ReceivedBytes(), (Bytes{48, 49}));
}

TEST(VirtualInterface, NotAnsweringStillReceivesAndLogs) {
    Rig rig(Resistor());
    rig.sim.SetAnswering(false);
    rig.slave.Write({48, 64, 10, 56});
    EXPECT_EQ(rig.slave.Read(1, 150ms), Bytes{});
    ASSERT_TRUE(rig.sim.WaitForReceived(4, 1000ms));
    EXPECT_EQ(rig.sim.ReceivedBytes(), (Bytes{48, 64, 10, 56}));
    EXPECT_EQ(rig.sim.Output(), 10);

    rig.sim.SetAnswering(true);
    rig.slave.Write({48});
    EXPECT_EQ(rig.slave.Read(1), Bytes{kFirmwareVersion});
}

TEST(VirtualInterface, HangUpIsSeenOnTheSlaveAtOnce) {
    Rig rig;
    rig.slave.Write({48});
    ASSERT_EQ(rig.slave.Read(1), Bytes{kFirmwareVersion});

    rig.sim.HangUp();
    pollfd pfd{rig.slave.fd(), POLLIN, 0};
    ASSERT_EQ(::poll(&pfd, 1, 1000), 1);
    EXPECT_TRUE(pfd.revents & POLLHUP);
    std::uint8_t byte = 0;
    const ssize_t got = ::read(rig.slave.fd(), &byte, 1);
    EXPECT_TRUE(got == 0 || (got < 0 && errno == EIO)) << "read gave " << got;

    rig.sim.SendStray({1});
    rig.sim.HangUp();
}

double ProcessCpuSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

TEST(VirtualInterface, ServesOnAfterTheSlaveIsClosedAndReopenedWithoutSpinning) {
    Rig rig;
    rig.slave.Write({48});
    ASSERT_EQ(rig.slave.Read(1), Bytes{kFirmwareVersion});

    rig.slave.Close();
    // A worker spinning on a hung-up master would burn the whole interval.
    const double cpuBefore = ProcessCpuSeconds();
    std::this_thread::sleep_for(300ms);
    EXPECT_LT(ProcessCpuSeconds() - cpuBefore, 0.1);

    rig.slave.Open(rig.sim.SlavePath());
    rig.slave.Write({49});
    EXPECT_EQ(rig.slave.Read(1), Bytes{kBoardId});
}

TEST(VirtualInterface, RealtimeEmulatesTheLineBothWays) {
    Rig rig(Resistor(true));
    auto start = Clock::now();
    rig.slave.Write({56});
    ASSERT_EQ(rig.slave.Read(2).size(), 2u);
    EXPECT_GE(Clock::now() - start, 2500us) << "one byte in, two out";

    rig.sim.ClearLog();
    start = Clock::now();
    rig.slave.Write({48, 48, 48});
    ASSERT_EQ(rig.slave.Read(3).size(), 3u);
    // Arrivals one byte time apart, each answer a byte time after the previous one.
    EXPECT_GE(Clock::now() - start, 3500us);
    const auto log = rig.sim.Received();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_GE(log[0].time - start, kByteTime);
    for (std::size_t i = 1; i < log.size(); ++i) {
        EXPECT_GE(log[i].time - log[i - 1].time, kByteTime) << "byte " << i;
    }
}

TEST(VirtualInterface, LogHoldsEveryByteInOrderWithItsTime) {
    Rig rig;
    const auto before = Clock::now();
    rig.slave.Write({64, 10, 48, 3});
    ASSERT_TRUE(rig.sim.WaitForReceived(4, 1000ms));
    const auto after = Clock::now();
    const auto log = rig.sim.Received();
    ASSERT_EQ(log.size(), 4u);
    const Bytes expected{64, 10, 48, 3};
    for (std::size_t i = 0; i < log.size(); ++i) {
        EXPECT_EQ(log[i].value, expected[i]);
        EXPECT_GE(log[i].time, before);
        EXPECT_LE(log[i].time, after);
        if (i > 0) {
            EXPECT_GE(log[i].time, log[i - 1].time);
        }
    }

    rig.sim.ClearLog();
    EXPECT_TRUE(rig.sim.ReceivedBytes().empty());
    const auto waitStart = Clock::now();
    EXPECT_FALSE(rig.sim.WaitForReceived(1, 200ms));
    EXPECT_GE(Clock::now() - waitStart, 190ms);
}

TEST(VirtualInterface, NoiseIsBoundedAndFollowsTheSeed) {
    auto readings = [](unsigned seed) {
        Rig rig({.circuit = Circuit::Resistor, .noiseCounts = 3, .seed = seed});
        rig.slave.Write({64, 255, 48});
        rig.slave.Read(1);
        std::vector<int> values;
        for (int i = 0; i < 200; ++i) {
            values.push_back(rig.sim.Reading(1));
        }
        return values;
    };
    const std::vector<int> first = readings(7);
    EXPECT_EQ(*std::min_element(first.begin(), first.end()), 512 - 3);
    EXPECT_EQ(*std::max_element(first.begin(), first.end()), 512 + 3);
    EXPECT_EQ(readings(7), first);
    EXPECT_NE(readings(8), first);
}

TEST(VirtualInterface, RcChargesInRealTimeAndCircuitsSwitch) {
    Rig rig({.circuit = Circuit::Rc});
    rig.slave.Write({64, 255, 48});
    ASSERT_EQ(rig.slave.Read(1), Bytes{kFirmwareVersion});
    const int early = rig.sim.Reading(1);
    EXPECT_LT(early, 50);
    EXPECT_EQ(rig.sim.Reading(2), 1023);
    std::this_thread::sleep_for(200ms);
    const int later = rig.sim.Reading(1);
    EXPECT_GT(later, early);
    EXPECT_LT(later, 900) << "tau is seconds, not milliseconds";

    rig.sim.SetCircuit(Circuit::Resistor);
    EXPECT_EQ(rig.sim.Reading(1), 512);
    EXPECT_THROW(rig.sim.Reading(0), std::invalid_argument);
}

// --- Faults, unplugging and the link, seen through the serial library ---

// Reads with READBYTE until it gives -1 or `span` has passed; also when the first byte came.
struct Reading {
    Bytes bytes;
    Clock::duration first{};
};

Reading ReadAll(Clock::time_point start, std::chrono::milliseconds span = 5000ms) {
    Reading reading;
    while (Clock::now() - start < span) {
        const int16_t byte = READBYTE();
        if (byte < 0) {
            break;
        }
        if (reading.bytes.empty()) {
            reading.first = Clock::now() - start;
        }
        reading.bytes.push_back(static_cast<std::uint8_t>(byte));
    }
    return reading;
}

void Send(const Bytes& bytes) {
    for (std::uint8_t byte : bytes) {
        SENDBYTE(byte);
    }
}

// How often `pair` stands in `bytes`, its two bytes side by side.
int CountPairs(const Bytes& bytes, Bytes pair) {
    int count = 0;
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
        count += bytes[i] == pair[0] && bytes[i + 1] == pair[1];
    }
    return count;
}

TEST(VirtualFaults, ShowOnTheSerialPath) {
    const struct {
        const char* name;
        std::function<void(VirtualInterface&)> fault;
        Bytes send;
        Bytes expected;  // input 1 reads 0x0102
        bool late;
    } rows[] = {
        {"none", [](VirtualInterface&) {}, {56, 48}, {1, 2, kFirmwareVersion}, false},
        {"silent", [](VirtualInterface& sim) { sim.SetAnswering(false); }, {56, 48}, {}, false},
        {"late", [](VirtualInterface& sim) { sim.SetReplyDelay(150ms); }, {56}, {1, 2}, true},
        {"drop every 3rd",
         [](VirtualInterface& sim) { sim.SetDropEvery(3); },
         {56, 56, 56},
         {1, 2, 2, 1},
         false},
        {"drop every 2nd",
         [](VirtualInterface& sim) { sim.SetDropEvery(2); },
         {56, 56, 56},
         {1, 1, 1},
         false},
        {"drop off again",
         [](VirtualInterface& sim) {
             sim.SetDropEvery(2);
             sim.SetDropEvery(0);
         },
         {56},
         {1, 2},
         false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        test::SimPort com2(2, Resistor());
        com2->OverrideInput(1, 0x0102);
        row.fault(com2.sim());
        ASSERT_NE(OPENCOM("COM2"), 0);
        TIMEOUTS(300);
        const auto start = Clock::now();
        Send(row.send);
        const Reading reading = ReadAll(start);
        EXPECT_EQ(reading.bytes, row.expected);
        if (row.late) {
            EXPECT_GE(reading.first, 145ms);
            EXPECT_LT(reading.first, 290ms) << "once late, not once a byte";
        } else if (!reading.bytes.empty()) {
            EXPECT_LT(reading.first, 100ms);
        }
        EXPECT_TRUE(com2->WaitForReceived(row.send.size(), 1000ms));
    }
    EXPECT_THROW(VirtualInterface().SetDropEvery(-1), std::invalid_argument);
    EXPECT_THROW(VirtualInterface().SetReplyDelay(-1ms), std::invalid_argument);
}

// A slow line: each reply byte the pace after the one before, the first the pace after its
// command, and the next reply behind the last.
TEST(VirtualFaults, ASlowLinePacesEveryReplyByte) {
    test::SimPort com2(2, Resistor());
    com2->OverrideInput(1, 0x0102);
    com2->SetReplyPace(60ms);
    ASSERT_NE(OPENCOM("COM2"), 0);
    TIMEOUTS(200);
    const auto start = Clock::now();
    Send({56, 48});
    std::vector<Clock::duration> times;
    Bytes bytes;
    for (int i = 0; i < 3; ++i) {
        const int byte = READBYTE();
        ASSERT_GE(byte, 0) << i;
        bytes.push_back(static_cast<std::uint8_t>(byte));
        times.push_back(Clock::now() - start);
    }
    EXPECT_EQ(bytes, (Bytes{1, 2, kFirmwareVersion}));
    for (std::size_t i = 0; i < times.size(); ++i) {
        EXPECT_GE(times[i], 60ms * static_cast<int>(i + 1) - 2ms) << i;
    }
    EXPECT_LT(times[0], 115ms) << "not two paces before the first";
    EXPECT_THROW(VirtualInterface().SetReplyPace(-1ms), std::invalid_argument);
}

// Answering in order, late: the second command waits until the first reply has left, and its
// reply starts the delay after that, where a delay of each reply on its own would not wait.
TEST(VirtualFaults, InOrderRepliesQueueBehindEachOther) {
    test::SimPort com2(2, Resistor());
    com2->OverrideInput(1, 0x0102);
    com2->OverrideInput(2, 0x0304);
    com2->SetInOrderDelay(120ms);
    ASSERT_NE(OPENCOM("COM2"), 0);
    TIMEOUTS(400);
    const auto start = Clock::now();
    Send({56, 57});
    std::vector<Clock::duration> times;
    Bytes bytes;
    for (int i = 0; i < 4; ++i) {
        const int byte = READBYTE();
        ASSERT_GE(byte, 0) << i;
        bytes.push_back(static_cast<std::uint8_t>(byte));
        times.push_back(Clock::now() - start);
    }
    EXPECT_EQ(bytes, (Bytes{1, 2, 3, 4}));
    EXPECT_GE(times[0], 118ms);
    EXPECT_GE(times[2], 238ms) << "the second reply queued behind the first";
    com2->SetInOrderDelay(0ms);
    const auto again = Clock::now();
    Send({56});
    EXPECT_EQ(READBYTE(), 1);
    EXPECT_LT(Clock::now() - again, 100ms) << "off again";
    EXPECT_THROW(VirtualInterface().SetInOrderDelay(-1ms), std::invalid_argument);
}

// The unsolicited bytes of one run: at `rate` for `span`, read through the serial library.
Bytes Unsolicited(unsigned seed, double rate, std::chrono::milliseconds span) {
    test::SimPort com2(2, {.seed = seed});
    EXPECT_NE(OPENCOM("COM2"), 0);
    TIMEOUTS(static_cast<int16_t>(span.count()));
    const auto start = Clock::now();
    com2->SetUnsolicitedRate(rate);
    Bytes bytes;
    while (Clock::now() - start < span) {
        const int16_t byte = READBYTE();
        if (byte >= 0) {
            bytes.push_back(static_cast<std::uint8_t>(byte));
        }
    }
    return bytes;
}

TEST(VirtualFaults, StrayBytesComeAtTheRateWithValuesFromTheSeed) {
    const Bytes stray = Unsolicited(1, 20.0, 1000ms);
    EXPECT_GE(stray.size(), 14u);
    EXPECT_LE(stray.size(), 22u);

    const Bytes first = Unsolicited(1, 200.0, 100ms);
    ASSERT_GE(first.size(), 8u);
    const Bytes again = Unsolicited(1, 200.0, 100ms);
    ASSERT_GE(again.size(), 8u);
    EXPECT_TRUE(std::equal(first.begin(), first.begin() + 8, again.begin()));
    EXPECT_TRUE(std::equal(first.begin(), first.begin() + 8, stray.begin()));
    const Bytes other = Unsolicited(2, 200.0, 100ms);
    ASSERT_GE(other.size(), 8u);
    EXPECT_FALSE(std::equal(first.begin(), first.begin() + 8, other.begin()));

    for (double bad : {-1.0, 1e7, std::nan("")}) {
        EXPECT_THROW(VirtualInterface().SetUnsolicitedRate(bad), std::invalid_argument) << bad;
    }
}

// A flood starves neither the replies nor the log, and with realtime stays within the line.
TEST(VirtualFaults, FloodKeepsItsRateAndLetsRepliesThrough) {
    const struct {
        bool realtime;
        double rate;
        double carried;  // bytes a second the line can carry
    } rows[] = {{false, 3000.0, 3000.0}, {true, 5000.0, 960.0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.realtime ? "realtime" : "immediate");
        test::SimPort com2(2, Resistor(row.realtime));
        com2->OverrideInput(1, 0xABCD);
        ASSERT_NE(OPENCOM("COM2"), 0);
        TIMEOUTS(5);
        constexpr int kCommands = 40;
        const auto start = Clock::now();
        com2->SetUnsolicitedRate(row.rate);
        Bytes bytes;
        for (int i = 0; i < kCommands; ++i) {
            SENDBYTE(56);
            const auto until = Clock::now() + 15ms;
            while (Clock::now() < until) {
                const int16_t byte = READBYTE();
                if (byte >= 0) {
                    bytes.push_back(static_cast<std::uint8_t>(byte));
                }
            }
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        com2->SetUnsolicitedRate(0);
        TIMEOUTS(100);
        const Reading rest = ReadAll(Clock::now());
        bytes.insert(bytes.end(), rest.bytes.begin(), rest.bytes.end());

        EXPECT_GE(CountPairs(bytes, {0xAB, 0xCD}), kCommands);
        EXPECT_GE(static_cast<double>(bytes.size()), 0.5 * row.carried * seconds);
        EXPECT_LE(static_cast<double>(bytes.size()), 1.1 * row.carried * seconds + 20);
        ASSERT_TRUE(com2->WaitForReceived(kCommands, 1000ms));
        EXPECT_EQ(com2->ReceivedBytes(), Bytes(kCommands, 56));
    }
}

bool Exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

std::string LinkTarget(const std::string& link) {
    std::error_code error;
    return std::filesystem::read_symlink(link, error).string();
}

TEST(VirtualUnplug, HangsUpThePortAndPlugsBackInThroughTheLink) {
    TempDir dir;
    const std::string link = dir / "com2";
    ASSERT_EQ(::symlink("/nonexistent/stale", link.c_str()), 0);
    VirtualInterface sim({.circuit = Circuit::Resistor, .link = link});
    EXPECT_EQ(LinkTarget(link), sim.SlavePath()) << "a stale symlink is replaced";
    ::setenv("TAVRIX_COM2", link.c_str(), 1);
    ASSERT_NE(OPENCOM("COM2"), 0);
    TIMEOUTS(300);
    Send({64, 77, 48});
    EXPECT_EQ(READBYTE(), kFirmwareVersion);

    sim.Unplug();
    EXPECT_FALSE(sim.PluggedIn());
    EXPECT_EQ(sim.SlavePath(), "");
    EXPECT_FALSE(Exists(link)) << "gone, as /dev/ttyUSB0 is";
    for (int i = 0; i < 3; ++i) {
        SENDBYTE(48);
        EXPECT_EQ(READBYTE(), -1);
    }
    sim.Unplug();

    sim.PlugIn();
    EXPECT_TRUE(sim.PluggedIn());
    EXPECT_EQ(LinkTarget(link), sim.SlavePath());
    EXPECT_EQ(sim.Output(), 77) << "the interface keeps its state";
    CLOSECOM();
    ASSERT_NE(OPENCOM("COM2"), 0);
    Send({48});
    EXPECT_EQ(READBYTE(), kFirmwareVersion);
    sim.PlugIn();
    EXPECT_EQ(LinkTarget(link), sim.SlavePath());
    CLOSECOM();
    ::unsetenv("TAVRIX_COM2");
}

TEST(VirtualUnplug, NeverReplacesWhatIsNoSymlinkAndRemovesItsLinkAtTheEnd) {
    TempDir dir;
    const std::string file = dir / "file";
    std::ofstream(file) << "keep me";
    EXPECT_THROW(VirtualInterface({.link = file}), std::runtime_error);
    EXPECT_EQ(std::filesystem::file_size(file), 7u);

    const std::string link = dir / "com2";
    {
        VirtualInterface sim({.link = link});
        EXPECT_EQ(LinkTarget(link), sim.SlavePath());
        sim.Unplug();
        std::ofstream(link) << "keep me";
        EXPECT_THROW(sim.PlugIn(), std::runtime_error);
        EXPECT_FALSE(sim.PluggedIn());
        EXPECT_EQ(std::filesystem::file_size(link), 7u);
        ::unlink(link.c_str());
        sim.PlugIn();
        EXPECT_TRUE(sim.PluggedIn());
        Slave slave(link);
        slave.Write({49});
        EXPECT_EQ(slave.Read(1), Bytes{kBoardId});
    }
    EXPECT_FALSE(Exists(link)) << "removed on destruction";
    const auto entries = std::distance(std::filesystem::directory_iterator(dir / ""),
                                       std::filesystem::directory_iterator());
    EXPECT_EQ(entries, 1) << "no temporary link is left";
}

// --- Boards of protocol version 2 ---

struct V2Row {
    const char* name;
    Board board;
    Circuit circuit;
    Bytes send;
    Bytes reply;
    int output = 0;
    int output2 = 0;
    // Reads the output it has just stepped: with realtime a v2 board's filter has barely begun
    // to follow (its course has a test of its own), so the row runs without realtime only.
    bool readsAStep = false;
};

void PrintTo(const V2Row& row, std::ostream* out) {
    *out << row.name;
}

class VirtualV2Command : public ::testing::TestWithParam<V2Row> {};

TEST_P(VirtualV2Command, AnswersAsTheV2FirmwareDoes) {
    const V2Row& row = GetParam();
    for (bool realtime : {false, true}) {
        if (realtime && row.readsAStep) {
            continue;
        }
        SCOPED_TRACE(realtime ? "realtime" : "immediate");
        Rig rig({.circuit = row.circuit, .board = row.board, .realtime = realtime});
        rig.slave.Write(row.send);
        EXPECT_EQ(rig.slave.Read(row.reply.size()), row.reply);
        EXPECT_EQ(rig.slave.Read(1, 50ms), Bytes{}) << "nothing more";
        ASSERT_TRUE(rig.sim.WaitForReceived(row.send.size(), 1000ms));
        EXPECT_EQ(rig.sim.ReceivedBytes(), row.send);
        EXPECT_EQ(rig.sim.Output(), row.output);
        EXPECT_EQ(rig.sim.Output2(), row.output2);
    }
}

// At 5 V without noise the band-gap of 1.09 V converts to 223 counts, 3568 in 16: the nominal
// 1100 mV makes that a supply of 5046 mV (0x13B6); calibrated against 5000 mV the band-gap is
// 1090 mV (0x0442), and the supply 5000 mV (0x1388). The resistor at output 255 gives input 1
// 512 counts (8192 = 0x2000 in 16) and input 2 1023 (16368 = 0x3FF0).
INSTANTIATE_TEST_SUITE_P(
    Virtual, VirtualV2Command,
    ::testing::Values(
        V2Row{"OriginalAnswers48AsBefore", Board::Original, Circuit::Led, {48}, {kFirmwareVersion}},
        V2Row{"OriginalIgnoresEveryV2Command",
              Board::Original,
              Circuit::Resistor,
              {73, 83, 65, 66, 67, 0x13, 0x88, 80, 200, 49},
              {kBoardId}},
        V2Row{"OriginalTakesTheByteAfter80AsACommand",
              Board::Original,
              Circuit::Resistor,
              {80, 64, 255, 57},
              {3, 255},
              255},
        V2Row{"Attiny85Signature", Board::V2Attiny85, Circuit::Led, {48}, {kV2Signature}},
        V2Row{
            "IdentifiesAttiny85", Board::V2Attiny85, Circuit::Led, {73}, {'D', 'R', 'V', 2, 1, 3}},
        V2Row{"IdentifiesAtmega328p",
              Board::V2Atmega328p,
              Circuit::Led,
              {48, 73},
              {kV2Signature, 'D', 'R', 'V', 2, 2, 7}},
        V2Row{"KeepsTheOriginalCommands",
              Board::V2Atmega328p,
              Circuit::Resistor,
              {18, 17, 1, 64, 255, 56, 57, 49},
              {2, 0, 3, 255, kBoardId},
              255,
              0,
              true},
        V2Row{"SumsSixteenConversions",
              Board::V2Attiny85,
              Circuit::Resistor,
              {64, 255, 65, 66},
              {0x20, 0x00, 0x3F, 0xF0},
              255,
              0,
              true},
        V2Row{"SetsTheSecondOutput",
              Board::V2Atmega328p,
              Circuit::Led,
              {80, 77, 49},
              {kBoardId},
              0,
              77},
        V2Row{"Attiny85ReadsTheSecondOutputsValueAndIgnoresIt",
              Board::V2Attiny85,
              Circuit::Led,
              {80, 48, 48},
              {kV2Signature}},
        V2Row{"SupplyAgainstTheNominalBandGap",
              Board::V2Attiny85,
              Circuit::Led,
              {83},
              {0x13, 0xB6, 0}},
        V2Row{"CalibratesAndUsesTheBandGap",
              Board::V2Atmega328p,
              Circuit::Led,
              {67, 0x13, 0x88, 83},
              {0x04, 0x42, 0x13, 0x88, 1}},
        V2Row{"RefusesASupplyOutOfRange",
              Board::V2Atmega328p,
              Circuit::Led,
              {67, 0x17, 0x70, 83},
              {0, 0, 0x13, 0xB6, 0}},
        // 2700 mV taken for the true supply makes the band-gap 589 mV.
        V2Row{"RefusesABandGapOutOfRange",
              Board::V2Atmega328p,
              Circuit::Led,
              {67, 0x0A, 0x8C, 83},
              {0, 0, 0x13, 0xB6, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

// The faults of a v2 board change their own reply and nothing else, until cleared.
TEST(VirtualV2, ItsFaultsChangeOnlyTheirOwnReply) {
    Rig rig({.circuit = Circuit::Led, .board = Board::V2Attiny85});
    rig.sim.OverrideSupplyReply(0xFFFF);
    rig.sim.OverrideProtocolVersion(9);
    rig.slave.Write({83, 73, 48});
    EXPECT_EQ(rig.slave.Read(10), (Bytes{0xFF, 0xFF, 0, 'D', 'R', 'V', 9, 1, 3, kV2Signature}));
    rig.sim.OverrideSupplyReply(2000);
    rig.slave.Write({83});
    EXPECT_EQ(rig.slave.Read(3), (Bytes{0x07, 0xD0, 0}));
    rig.sim.OverrideSupplyReply(std::nullopt);
    rig.sim.OverrideProtocolVersion(std::nullopt);
    rig.slave.Write({83, 73});
    EXPECT_EQ(rig.slave.Read(9), (Bytes{0x13, 0xB6, 0, 'D', 'R', 'V', 2, 1, 3}));
    EXPECT_THROW(rig.sim.OverrideSupplyReply(0x10000), std::invalid_argument);
    EXPECT_THROW(rig.sim.OverrideProtocolVersion(256), std::invalid_argument);
    EXPECT_THROW(rig.sim.SetCommandReplyDelay(83, -1ms), std::invalid_argument);

    // Only the replies to 83 leave late; the one after them follows in order.
    rig.sim.SetCommandReplyDelay(83, 300ms);
    rig.slave.Write({49, 83, 49});
    EXPECT_EQ(rig.slave.Read(1), Bytes{kBoardId});
    EXPECT_EQ(rig.slave.Read(1, 150ms), Bytes{}) << "the supply's reply is late";
    EXPECT_EQ(rig.slave.Read(4), (Bytes{0x13, 0xB6, 0, kBoardId}));
    rig.sim.SetCommandReplyDelay(83, 0ms);
    rig.slave.Write({83});
    EXPECT_EQ(rig.slave.Read(3, 150ms), (Bytes{0x13, 0xB6, 0}));
}

TEST(VirtualV2, AnArgumentByteLateByMoreThan20MsIsACommand) {
    const struct {
        const char* name;
        Board board;
        Bytes first;
        Bytes later;  // 100 ms after the first
        Bytes reply;
        int output;
        int output2;
    } rows[] = {
        {"64 on v2", Board::V2Attiny85, {64}, {56}, {0, 0}, 0, 0},
        {"80 on v2", Board::V2Atmega328p, {80}, {48}, {kV2Signature}, 0, 0},
        {"67's second byte on v2",
         Board::V2Atmega328p,
         {67, 0x13},
         {0x88, 48},
         {kV2Signature},
         0,
         0},
        // The original interface waits for ever.
        {"64 on the original", Board::Original, {64}, {56}, {}, 56, 0},
    };
    for (const auto& row : rows) {
        for (bool realtime : {false, true}) {
            SCOPED_TRACE(std::string(row.name) + (realtime ? ", realtime" : ""));
            Rig rig({.circuit = Circuit::Resistor, .board = row.board, .realtime = realtime});
            rig.slave.Write(row.first);
            ASSERT_TRUE(rig.sim.WaitForReceived(row.first.size(), 1000ms));
            std::this_thread::sleep_for(5 * kArgumentTimeout);
            rig.slave.Write(row.later);
            EXPECT_EQ(rig.slave.Read(row.reply.size() + 1, 150ms), row.reply);
            EXPECT_EQ(rig.sim.Output(), row.output);
            EXPECT_EQ(rig.sim.Output2(), row.output2);
            EXPECT_EQ(rig.sim.CalibratedBandGapMv(), std::nullopt);
        }
    }
}

// Bytes `send` on a fresh slave of `sim`, and the `count` bytes of the reply.
Bytes Ask(VirtualInterface& sim, const Bytes& send, std::size_t count) {
    Slave slave(sim.SlavePath());
    slave.Write(send);
    return slave.Read(count);
}

TEST(VirtualV2, ASupplyMovesFixedVoltagesNotDividersOfTheOutput) {
    for (Board board : {Board::Original, Board::V2Atmega328p}) {
        SCOPED_TRACE(BoardName(board));
        VirtualInterface diode({.circuit = Circuit::Diode, .board = board});
        VirtualInterface divider({.circuit = Circuit::Resistor, .board = board, .supplyV = 4.6});
        for (VirtualInterface* sim : {&diode, &divider}) {
            Ask(*sim, {64, 255}, 0);
            ASSERT_TRUE(sim->WaitForReceived(2, 1000ms));
        }
        const int atFiveVolts = diode.Reading(1);
        diode.SetSupply(4.2);
        // About 0.65 V against 4.2 V instead of 5 V: some 19 % higher.
        EXPECT_GT(diode.Reading(1), atFiveVolts * 1.12);
        EXPECT_EQ(divider.Reading(1), 512);
        EXPECT_EQ(divider.Reading(2), 1023);
    }
    VirtualInterface sim;
    EXPECT_THROW(sim.SetSupply(6.0), std::invalid_argument);
    EXPECT_THROW(VirtualInterface({.supplyV = 0.0}), std::invalid_argument);
    EXPECT_THROW(VirtualInterface({.bandGapV = 2.0}), std::invalid_argument);
}

TEST(VirtualV2, CalibrationOutlivesReopeningUnpluggingAndANewSupply) {
    VirtualInterface sim({.board = Board::V2Atmega328p, .noiseCounts = 2});
    const Bytes kept = Ask(sim, {67, 0x13, 0x88}, 2);
    ASSERT_EQ(kept.size(), 2u);
    const int bandGapMv = 256 * kept[0] + kept[1];
    EXPECT_NEAR(bandGapMv, 1090, 3);
    EXPECT_EQ(sim.CalibratedBandGapMv(), bandGapMv);

    sim.Unplug();
    sim.PlugIn();
    sim.SetSupply(4.6);
    const Bytes supply = Ask(sim, {83}, 3);
    ASSERT_EQ(supply.size(), 3u);
    EXPECT_NEAR(256 * supply[0] + supply[1], 4600, 23);
    EXPECT_EQ(supply[2], 1) << "calibrated";
    EXPECT_EQ(sim.CalibratedBandGapMv(), bandGapMv);
}

// With noise the mean of 16 conversions lies nearer the true voltage than one conversion can.
TEST(VirtualV2, AveragedReadingsResolveBelowOneStepWithNoise) {
    Rig rig({.circuit = Circuit::Resistor, .board = Board::V2Attiny85, .noiseCounts = 1});
    double averagedSquares = 0.0;
    double roundedSquares = 0.0;
    int points = 0;
    for (int output = 1; output < 256; output += 4) {
        rig.slave.Write({64, static_cast<std::uint8_t>(output), 65});
        const Bytes reply = rig.slave.Read(2);
        ASSERT_EQ(reply.size(), 2u);
        const double exact = output * 1023.0 / 510.0;  // input 1 is half the output
        averagedSquares += std::pow((256 * reply[0] + reply[1]) / 16.0 - exact, 2);
        roundedSquares += std::pow(std::round(exact) - exact, 2);
        ++points;
    }
    const double averaged = std::sqrt(averagedSquares / points);
    const double rounded = std::sqrt(roundedSquares / points);
    EXPECT_LT(averaged, 0.75 * rounded) << averaged << " against " << rounded;
}

// --- The outputs' filters and a part that lags, followed by the interface's own clock ---

constexpr double kCountMv = 5000.0 / 1023.0;
// The README's 10 kOhm / 1 uF, and the PWM's period: 255 counts of 8 MHz (ATtiny85) or 510 of
// 16 MHz (ATmega328P, phase-correct).
constexpr double kFilterTauS = 0.010;
constexpr double kPwmPeriodS = 255.0 / 8e6;

// Steps the output to `value` through the pty; the moment it took effect, as the log has it.
std::optional<Clock::time_point> StepOutput(Rig& rig, std::uint8_t value) {
    rig.sim.ClearLog();
    rig.slave.Write({64, value});
    if (!rig.sim.WaitForReceived(2, 1000ms)) {
        return std::nullopt;
    }
    return rig.sim.Received()[1].time;
}

double FirstOrder(double fromMv, double toMv, double seconds, double tauS) {
    return tauS == 0.0 ? toMv : toMv + (fromMv - toMv) * std::exp(-seconds / tauS);
}

struct FilterRow {
    const char* name;
    Board board;
    bool realtime;
    double tauS;  // 0: at its value at once
};

void PrintTo(const FilterRow& row, std::ostream* out) {
    *out << row.name;
}

class OutputFilter : public ::testing::TestWithParam<FilterRow> {};

// Input 2 reads the buffered output: after a rise to 200 and a fall to 50 it lies within a count
// of the first-order curve at every moment asked, the fall starting from where the rise had got.
TEST_P(OutputFilter, InputTwoFollowsTheFirstOrderCurve) {
    const FilterRow& row = GetParam();
    Rig rig({.circuit = Circuit::Resistor, .board = row.board, .realtime = row.realtime});
    const double highMv = 200 * 5000.0 / 255.0;
    const double lowMv = 50 * 5000.0 / 255.0;
    const auto rise = StepOutput(rig, 200);
    ASSERT_TRUE(rise);
    for (const auto after : {0ms, 1ms, 5ms, 10ms, 20ms, 50ms}) {
        const double seconds = std::chrono::duration<double>(after).count();
        EXPECT_NEAR(rig.sim.InputMv(2, *rise + after), FirstOrder(0.0, highMv, seconds, row.tauS),
                    kCountMv)
            << "rise, " << after.count() << " ms";
    }
    const auto fall = StepOutput(rig, 50);
    ASSERT_TRUE(fall);
    const double fromMv =
        FirstOrder(0.0, highMv, std::chrono::duration<double>(*fall - *rise).count(), row.tauS);
    for (const auto after : {1ms, 5ms, 10ms, 30ms}) {
        const double seconds = std::chrono::duration<double>(after).count();
        EXPECT_NEAR(rig.sim.InputMv(2, *fall + after), FirstOrder(fromMv, lowMv, seconds, row.tauS),
                    kCountMv)
            << "fall, " << after.count() << " ms";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Virtual, OutputFilter,
    ::testing::Values(FilterRow{"Attiny85Realtime", Board::V2Attiny85, true, kFilterTauS},
                      FilterRow{"Atmega328pRealtime", Board::V2Atmega328p, true, kFilterTauS},
                      FilterRow{"V2WithoutRealtimeSettledAtOnce", Board::V2Atmega328p, false, 0.0},
                      FilterRow{"OriginalHasNoFilter", Board::Original, true, 0.0}),
    [](const auto& info) { return std::string(info.param.name); });

// Once settled, the filter's voltage swings by the first-order response to the PWM's square
// wave: V (1 - a)(1 - b) / (1 - a b) from peak to peak, a and b the decays over the high and the
// low part of the period; 4 mV at half the supply, as the README has it.
TEST(OutputFilter, RipplesAsTheFirstOrderFilterOfThePwm) {
    Rig rig({.circuit = Circuit::Resistor, .board = Board::V2Attiny85, .realtime = true});
    for (const int value : {0, 26, 128, 230, 255}) {
        SCOPED_TRACE(value);
        const auto step = StepOutput(rig, static_cast<std::uint8_t>(value));
        ASSERT_TRUE(step);
        const double duty = value / 255.0;
        const double a = std::exp(-duty * kPwmPeriodS / kFilterTauS);
        const double b = std::exp(-(1.0 - duty) * kPwmPeriodS / kFilterTauS);
        const double expected = 5000.0 * (1.0 - a) * (1.0 - b) / (1.0 - a * b);
        double lowest = 1e9;
        double highest = -1e9;
        const auto settled = *step + 400ms;
        for (int i = 0; i <= 400; ++i) {
            const auto at = settled + std::chrono::duration_cast<Clock::duration>(
                                          std::chrono::duration<double>(i * kPwmPeriodS / 200));
            const double mv = rig.sim.InputMv(2, at);
            lowest = std::min(lowest, mv);
            highest = std::max(highest, mv);
        }
        EXPECT_NEAR(highest - lowest, expected, 0.02 * expected + 1e-6);
        EXPECT_NEAR((highest + lowest) / 2.0, 5000.0 * duty, 0.5) << "about its mean";
        if (value == 128) {
            EXPECT_NEAR(highest - lowest, 4.0, 0.1);
        }
    }
}

// slow-led: input 1 follows the LED's voltage with its own 20 ms after a step, without a filter
// in front; behind a v2 board's filter it lags the more, and then settles all the same.
TEST(SlowLed, InputOneFollowsItsOwnTimeConstant) {
    const double ledMv = SteadyState(Circuit::Led, 5000.0).input1Mv;
    {
        Rig rig({.circuit = Circuit::SlowLed});
        const auto step = StepOutput(rig, 255);
        ASSERT_TRUE(step);
        for (const auto after : {0ms, 5ms, 20ms, 40ms, 100ms}) {
            const double seconds = std::chrono::duration<double>(after).count();
            EXPECT_NEAR(rig.sim.InputMv(1, *step + after), FirstOrder(0.0, ledMv, seconds, 0.020),
                        kCountMv)
                << after.count() << " ms";
        }
        EXPECT_NEAR(rig.sim.InputMv(2, *step + 100ms), 5000.0, 1e-6) << "the output itself";
    }
    Rig rig({.circuit = Circuit::SlowLed, .board = Board::V2Attiny85, .realtime = true});
    const auto step = StepOutput(rig, 255);
    ASSERT_TRUE(step);
    for (const auto after : {5ms, 20ms, 40ms}) {
        const double seconds = std::chrono::duration<double>(after).count();
        EXPECT_LT(rig.sim.InputMv(1, *step + after),
                  FirstOrder(0.0, ledMv, seconds, 0.020) - kCountMv)
            << after.count() << " ms";
    }
    EXPECT_NEAR(rig.sim.InputMv(1, *step + 400ms), ledMv, kCountMv);
}

}  // namespace
}  // namespace dravosta::sim
