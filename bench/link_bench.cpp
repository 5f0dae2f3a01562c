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
#include <map>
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

constexpr char kLibraryName[] = "BM_ReadInput1";
constexpr char kBaselineName[] = "BM_BaselineExchange";
constexpr char kLineName[] = "BM_ReadInput1_9600Baud";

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

struct Figure {
    double realSeconds;
    double cpuSeconds;
    std::size_t samples;
};

// The console table as usual; besides, every run's times, for the ratios printed at the end.
class CollectingReporter : public benchmark::ConsoleReporter {
  public:
    CollectingReporter() : benchmark::ConsoleReporter(OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        benchmark::ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) {
                continue;
            }
            const double scale = benchmark::GetTimeUnitMultiplier(run.time_unit);
            const Sample sample{run.GetAdjustedRealTime() / scale,
                                run.GetAdjustedCPUTime() / scale};
            Samples& samples = m_samples[run.run_name.function_name];
            if (run.run_type == Run::RT_Iteration) {
                samples.repetitions.push_back(sample);
            } else if (run.aggregate_name == "median") {
                samples.median = sample;
            }
        }
    }

    // The median over the repetitions (one unless --benchmark_repetitions says otherwise).
    std::optional<Figure> Get(const std::string& name) const {
        const auto found = m_samples.find(name);
        if (found == m_samples.end()) {
            return std::nullopt;
        }
        const Samples& samples = found->second;
        if (samples.repetitions.empty()) {
            // Only the aggregates were reported (--benchmark_report_aggregates_only).
            if (!samples.median) {
                return std::nullopt;
            }
            return Figure{samples.median->real, samples.median->cpu, 0};
        }
        std::vector<double> real;
        std::vector<double> cpu;
        for (const Sample& sample : samples.repetitions) {
            real.push_back(sample.real);
            cpu.push_back(sample.cpu);
        }
        return Figure{Median(real), Median(cpu), samples.repetitions.size()};
    }

  private:
    struct Sample {
        double real;
        double cpu;
    };
    struct Samples {
        std::vector<Sample> repetitions;
        std::optional<Sample> median;
    };

    static double Median(std::vector<double> values) {
        std::sort(values.begin(), values.end());
        const std::size_t middle = values.size() / 2;
        return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
    }

    std::map<std::string, Samples> m_samples;
};

const char* Verdict(bool met) {
    return met ? "met" : "NOT met";
}

std::string Over(const Figure& figure) {
    return figure.samples == 0 ? "median aggregate"
                               : "median of " + std::to_string(figure.samples) + " run(s)";
}

void PrintRatios(const CollectingReporter& reporter) {
    const auto library = reporter.Get(kLibraryName);
    const auto baseline = reporter.Get(kBaselineName);
    std::printf("\n");
    if (library && baseline) {
        const double time = library->realSeconds / baseline->realSeconds;
        const double cpu = library->cpuSeconds / baseline->cpuSeconds;
        std::printf("Library against plain termios + poll(), unthrottled line (%s each):\n",
                    Over(*library).c_str());
        std::printf("  real time  %8.2f us / %8.2f us = %.3f   goal <= %.2f: %s\n",
                    library->realSeconds * 1e6, baseline->realSeconds * 1e6, time, kTimeGoal,
                    Verdict(time <= kTimeGoal));
        std::printf("  CPU time   %8.2f us / %8.2f us = %.3f   goal <= %.2f: %s\n",
                    library->cpuSeconds * 1e6, baseline->cpuSeconds * 1e6, cpu, kCpuGoal,
                    Verdict(cpu <= kCpuGoal));
    } else {
        std::printf(
            "Library against plain termios + poll(): not measured (a run failed or was "
            "filtered out)\n");
    }

    if (const auto line = reporter.Get(kLineName)) {
        const double lineSeconds = std::chrono::duration<double>(3 * sim::kByteTime).count();
        const double ratio = line->realSeconds / lineSeconds;
        std::printf("Exchange at 9600 baud (%s):\n", Over(*line).c_str());
        std::printf(
            "  real time  %8.4f ms / line time 3 x %.4f ms = %.4f ms: %.4f   goal within %.0f "
            "%%: %s\n",
            line->realSeconds * 1e3,
            std::chrono::duration<double, std::milli>(sim::kByteTime).count(), lineSeconds * 1e3,
            ratio, kLineGoal * 100, Verdict(std::abs(ratio - 1.0) <= kLineGoal));
    } else {
        std::printf("Exchange at 9600 baud: not measured (the run failed or was filtered out)\n");
    }
}

}  // namespace
}  // namespace dravosta

int main(int argc, char** argv) {
    // Single runs of the pty round trip scatter by several per cent, more than the margins the
    // ratios are judged by; medians of interleaved repetitions scatter less. Flags given on the
    // command line come later and win.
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
    dravosta::CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    dravosta::PrintRatios(reporter);
    benchmark::Shutdown();
    return 0;
}
