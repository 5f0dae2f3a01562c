#include "sim/virtual_interface.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace dravosta::sim {
namespace {

using namespace std::chrono_literals;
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

}  // namespace
}  // namespace dravosta::sim
