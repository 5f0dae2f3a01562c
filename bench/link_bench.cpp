// SPDX-License-Identifier: GPL-3.0-or-later
// One read exchange with the interface (command 56, two reply bytes) through the serial library,
// beside the same exchange in plain termios and poll(), and on an emulated 9600-baud line.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "device/commands.h"
#include "sim/virtual_interface.h"
#include "tavrix/tavrix.h"

namespace dravosta {
namespace {

using namespace std::chrono_literals;

constexpr char kSettings[] = "COM2:9600,N,8,1";
constexpr char kPortVariable[] = "TAVRIX_COM2";
constexpr int kFullOutput = 255;
constexpr int kRawTimeoutMs = 300;

constexpr double kTimeGoal = 1.05;
constexpr double kCpuGoal = 1.10;
constexpr double kLineGoal = 0.05;

sim::Options SimOptions(bool realtime) {
    return {.circuit = sim::Circuit::Resistor, .realtime = realtime};
}

// The output goes to full scale first: input 1 then reads about 512, so an exchange that failed
// cannot pass for a good one.
std::optional<std::int32_t> OpenLibraryPort(sim::VirtualInterface& sim) {
    ::setenv(kPortVariable, sim.SlavePath().c_str(), 1);
    if (OPENCOM(kSettings) == 0) {
        return std::nullopt;
    }
    SetPwm(DefaultLink(), kFullOutput);
    if (!sim.WaitForReceived(2, 1s)) {
        return std::nullopt;
    }
    return sim.Reading(1);
}

void RunLibraryExchange(benchmark::State& state, bool realtime) {
    sim::VirtualInterface sim(SimOptions(realtime));
    const std::optional<std::int32_t> expected = OpenLibraryPort(sim);
    if (!expected) {
        CLOSECOM();
        ::unsetenv(kPortVariable);
        state.SkipWithError("COM2 on the virtual interface did not open or take the output");
        return;
    }
    std::int64_t wrong = 0;
    for (auto _ : state) {
        wrong += ReadInput1(DefaultLink()).raw != *expected;
    }
    CLOSECOM();
    ::unsetenv(kPortVariable);
    if (wrong > 0) {
        state.SkipWithError("some exchanges read a wrong value");
    }
}

void BM_ReadInput1(benchmark::State& state) {
    RunLibraryExchange(state, false);
}

void BM_ReadInput1_9600Baud(benchmark::State& state) {
    RunLibraryExchange(state, true);
}

// The slave side of the pty, opened and set up with nothing but termios.
class RawPort {
  public:
    explicit RawPort(const std::string& path)
        : m_fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)) {
        termios tio{};
        if (m_fd >= 0 && ::tcgetattr(m_fd, &tio) == 0) {
            ::cfmakeraw(&tio);
            ::cfsetspeed(&tio, B9600);
            m_ready = ::tcsetattr(m_fd, TCSANOW, &tio) == 0;
        }
    }
    ~RawPort() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    RawPort(const RawPort&) = delete;
    RawPort& operator=(const RawPort&) = delete;

    bool Ready() const { return m_ready; }

    bool Send(std::uint8_t byte) { return ::write(m_fd, &byte, 1) == 1; }

    // The reading, or -1 when the reply did not come whole.
    std::int32_t Exchange(std::uint8_t command) {
        ::tcflush(m_fd, TCIFLUSH);
        if (!Send(command)) {
            return -1;
        }
        std::uint8_t reply[2] = {};
        std::size_t got = 0;
        pollfd pfd{m_fd, POLLIN, 0};
        while (got < sizeof reply) {
            if (::poll(&pfd, 1, kRawTimeoutMs) <= 0) {
                return -1;
            }
            const ssize_t n = ::read(m_fd, reply + got, sizeof reply - got);
            if (n <= 0) {
                return -1;
            }
            got += static_cast<std::size_t>(n);
        }
        return 256 * reply[0] + reply[1];
    }

  private:
    int m_fd;
    bool m_ready = false;
};

void BM_BaselineExchange(benchmark::State& state) {
    sim::VirtualInterface sim(SimOptions(false));
    RawPort port(sim.SlavePath());
    if (!port.Ready() || !port.Send(kCommandSetPwm) || !port.Send(kFullOutput) ||
        !sim.WaitForReceived(2, 1s)) {
        state.SkipWithError("the pty slave did not open or take the output");
        return;
    }
    const std::int32_t expected = sim.Reading(1);
    std::int64_t wrong = 0;
    for (auto _ : state) {
        wrong += port.Exchange(kCommandReadInput1) != expected;
    }
    if (wrong > 0) {
        state.SkipWithError("some exchanges read a wrong value");
    }
}

BENCHMARK(BM_ReadInput1)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BaselineExchange)->UseRealTime()->Unit(benchmark::kMicrosecond);
// Real time decides the iteration count: the CPU time of a wait on the line is next to nothing.
BENCHMARK(BM_ReadInput1_9600Baud)->UseRealTime()->Unit(benchmark::kMillisecond);

const char* Verdict(bool met) {
    return met ? "met" : "NOT met";
}

// A median with the quartiles around it, of ratios measured round by round.
struct Spread {
    double median;
    double lower;
    double upper;
};

Spread Quartiles(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const auto at = [&](double q) {
        const double index = q * static_cast<double>(values.size() - 1);
        const auto below = static_cast<std::size_t>(std::floor(index));
        const auto above = std::min(below + 1, values.size() - 1);
        return values[below] +
               (index - static_cast<double>(below)) * (values[above] - values[below]);
    };
    return {at(0.5), at(0.25), at(0.75)};
}

struct Cost {
    double realSeconds = 0;
    double cpuSeconds = 0;
};

double ThreadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// The mean cost of one of `count` exchanges; false in `right` when one read a wrong value.
template <typename Exchange>
Cost Time(int count, const Exchange& exchange, bool& right) {
    const double cpu = ThreadCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) {
        right = exchange() && right;
    }
    const std::chrono::duration<double> real = std::chrono::steady_clock::now() - start;
    return {real.count() / count, (ThreadCpuSeconds() - cpu) / count};
}

constexpr int kRounds = 41;
// A round alternates short blocks of each side, so that a burst of other work on the machine
// falls on both sides of the round rather than on one of them.
constexpr int kBlocksPerRound = 20;
constexpr int kExchangesPerBlock = 50;
constexpr int kLineExchangesPerBlock = 2;

// The ratios of `kRounds` rounds, ours over theirs, in real and in CPU time. Each round times
// kBlocksPerRound blocks of `perBlock` exchanges each way, the sides in turn, the first side
// changing from round to round.
template <typename Ours, typename Theirs>
void PairedRounds(int perBlock, const Ours& ours, const Theirs& theirs, bool& right,
                  std::vector<double>& timeRatios, std::vector<double>& cpuRatios) {
    for (int round = 0; round < kRounds; ++round) {
        Cost mine;
        Cost others;
        const auto add = [](Cost& sum, const Cost& cost) {
            sum.realSeconds += cost.realSeconds;
            sum.cpuSeconds += cost.cpuSeconds;
        };
        for (int block = 0; block < kBlocksPerRound; ++block) {
            if ((round + block) % 2 == 0) {
                add(mine, Time(perBlock, ours, right));
                add(others, Time(perBlock, theirs, right));
            } else {
                add(others, Time(perBlock, theirs, right));
                add(mine, Time(perBlock, ours, right));
            }
        }
        timeRatios.push_back(mine.realSeconds / others.realSeconds);
        cpuRatios.push_back(mine.cpuSeconds / others.cpuSeconds);
    }
}

void PrintRatio(const char* what, const std::vector<double>& ratios, double goal) {
    const Spread spread = Quartiles(ratios);
    const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
    std::printf("  %-44s %.3f [%.3f, %.3f] (%.3f to %.3f)  goal <= %.2f: %s\n", what, spread.median,
                spread.lower, spread.upper, *low, *high, goal, Verdict(spread.median <= goal));
}

// The verdicts, from paired rounds: the library and plain termios, each on a port of its own to
// one and the same interface, take turns in every round, so that both meet the same machine and
// the same interface; the ratio of each round counts, and their median decides. The 9600-baud
// line is judged the same way, against plain termios on that line, whose time is mostly the
// line's own.
void PrintPairedRatios() {
    std::vector<double> timeRatios;
    std::vector<double> cpuRatios;
    std::vector<double> lineRatios;
    std::vector<double> lineCpuRatios;
    std::vector<double> lineTimes;
    bool right = true;
    bool opened = true;
    for (const bool realtime : {false, true}) {
        sim::VirtualInterface sim(SimOptions(realtime));
        // The plain port first: the library locks the port it opens, and no later open.
        RawPort raw(sim.SlavePath());
        const auto expected = OpenLibraryPort(sim);
        if (!expected || !raw.Ready()) {
            opened = false;
            CLOSECOM();
            break;
        }
        const auto library = [&] { return ReadInput1(DefaultLink()).raw == *expected; };
        const auto plain = [&] { return raw.Exchange(kCommandReadInput1) == *expected; };
        if (!realtime) {
            PairedRounds(kExchangesPerBlock, library, plain, right, timeRatios, cpuRatios);
        } else {
            PairedRounds(kLineExchangesPerBlock, library, plain, right, lineRatios, lineCpuRatios);
            const double lineSeconds = std::chrono::duration<double>(3 * sim::kByteTime).count();
            for (int round = 0; round < 5; ++round) {
                lineTimes.push_back(
                    Time(kLineExchangesPerBlock * kBlocksPerRound, library, right).realSeconds /
                    lineSeconds);
            }
        }
        CLOSECOM();
    }
    ::unsetenv(kPortVariable);
    if (!opened) {
        std::printf("\nPaired rounds: the ports did not open\n");
        return;
    }

    std::printf(
        "\nPaired rounds: %d rounds of %d blocks each way, library / plain termios + poll() on "
        "the same interface (median ratio, quartiles in brackets, then the lowest and the "
        "highest round)%s:\n",
        kRounds, kBlocksPerRound, right ? "" : " -- SOME EXCHANGES READ A WRONG VALUE");
    char what[80];
    std::snprintf(what, sizeof what, "%d exchanges a block, real time", kExchangesPerBlock);
    PrintRatio(what, timeRatios, kTimeGoal);
    std::snprintf(what, sizeof what, "%d exchanges a block, CPU time", kExchangesPerBlock);
    PrintRatio(what, cpuRatios, kCpuGoal);
    std::snprintf(what, sizeof what, "9600 baud, %d exchanges a block, real time",
                  kLineExchangesPerBlock);
    PrintRatio(what, lineRatios, 1.0 + kLineGoal);
    const Spread line = Quartiles(lineTimes);
    std::printf("  9600 baud, the library's exchange / line time 3 x %.4f ms: %.4f [%.4f, %.4f]\n",
                std::chrono::duration<double, std::milli>(sim::kByteTime).count(), line.median,
                line.lower, line.upper);
}

}  // namespace
}  // namespace dravosta

int main(int argc, char** argv) {
    // The table, for the figures; the verdicts come from the paired rounds after it, whose
    // ratios hold from run to run where single runs scatter by more than the margins. Flags
    // given on the command line come later and win.
    std::vector<char*> args{argv[0]};
    char repetitions[] = "--benchmark_repetitions=9";
    char interleaving[] = "--benchmark_enable_random_interleaving=true";
    char aggregates[] = "--benchmark_display_aggregates_only=true";
    args.insert(args.end(), {repetitions, interleaving, aggregates});
    args.insert(args.end(), argv + 1, argv + argc);
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) {
        return 1;
    }
    std::printf(
        "Read exchange (56 -> two bytes) against the virtual interface on a pty. CPU is the "
        "benchmark thread's; the interface's own thread is not counted.\n");
    benchmark::RunSpecifiedBenchmarks();
    dravosta::PrintPairedRatios();
    benchmark::Shutdown();
    return 0;
}
