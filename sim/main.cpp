// SPDX-License-Identifier: GPL-3.0-or-later
// dravosta-sim: the virtual interface on a pty, reachable through a symlink, until SIGINT,
// SIGTERM or SIGHUP; SIGUSR1 unplugs it and plugs it back in.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "sim/virtual_interface.h"

namespace {

using dravosta::sim::Circuit;

constexpr std::string_view kUsage =
    "Usage: dravosta-sim [--circuit NAME] [--link PATH] [--realtime] [--noise COUNTS]\n"
    "                    [--board NAME] [--supply VOLTS] [--band-gap VOLTS]\n"
    "                    [--fault FAULT]... [--help] [--version]";
constexpr int kMaxNoise = 50;
using dravosta::sim::kMaxBandGapV;
using dravosta::sim::kMaxSupplyV;
using dravosta::sim::kMinBandGapV;
using dravosta::sim::kMinSupplyV;
constexpr int kMaxLateMs = 60'000;
// A slow line stays within the program's 300 ms time-out for each byte.
constexpr int kMaxSlowMs = 299;
constexpr int kDropEvery = 7;
constexpr double kMaxStrayRate = 100.0;
constexpr double kMaxFloodRate = 1'000'000.0;
// What the 9600-baud line carries with --realtime: one byte of ten bits per 1/960 s.
constexpr double kLineRate = 960.0;

struct Faults {
    bool silent = false;
    std::optional<int> lateMs;
    std::optional<int> queuedMs;
    std::optional<int> slowMs;
    bool drop = false;
    std::optional<double> strayRate;
    std::optional<double> floodRate;
    // A v2 board's own faults: one command's replies late, the supply it answers, the protocol
    // version it names.
    std::optional<std::pair<int, int>> lateTo;  // the command and the milliseconds
    std::optional<int> supplyReplyMv;
    std::optional<int> version;
};

struct Settings {
    dravosta::sim::Options options;
    Faults faults;
    bool help = false;
    bool version = false;
};

// How the start line names the program: "dravosta" where the one beside this program is what
// PATH finds (an installed pair), else the path of the one beside it, relative to the current
// folder where it lies below it ("build/dravosta"), and "dravosta" when there is none.
std::string ProgramCommand() {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (error) {
        return "dravosta";
    }
    const fs::path beside = self.parent_path() / "dravosta";
    if (!fs::exists(beside, error)) {
        return "dravosta";
    }
    if (const char* path = std::getenv("PATH"); path != nullptr) {
        std::string_view folders(path);
        while (!folders.empty()) {
            const auto end = folders.find(':');
            const std::string folder(folders.substr(0, end));
            folders = end == std::string_view::npos ? std::string_view() : folders.substr(end + 1);
            if (folder.empty()) {
                continue;
            }
            std::error_code ignored;
            if (fs::equivalent(fs::path(folder) / "dravosta", beside, ignored)) {
                return "dravosta";
            }
            if (fs::exists(fs::path(folder) / "dravosta", ignored)) {
                break;  // PATH finds another one first
            }
        }
    }
    const fs::path here = fs::current_path(error);
    if (!error) {
        const fs::path relative = beside.lexically_relative(here);
        if (!relative.empty() && *relative.begin() != "..") {
            return relative.has_parent_path() ? relative.string() : "./" + relative.string();
        }
    }
    return beside.string();
}

std::optional<int> ParseNoise(std::string_view text) {
    int value = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || value < 0 ||
        value > kMaxNoise) {
        return std::nullopt;
    }
    return value;
}

std::optional<int> ParseMilliseconds(std::string_view text, int max) {
    int value = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || value < 1 || value > max) {
        return std::nullopt;
    }
    return value;
}

std::optional<double> ParseRate(std::string_view text, double max) {
    double value = -1.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || !std::isfinite(value) ||
        value <= 0.0 || value > max) {
        return std::nullopt;
    }
    return value;
}

std::optional<int> ParseWhole(std::string_view text, int min, int max) {
    int value = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || value < min || value > max) {
        return std::nullopt;
    }
    return value;
}

// "83:400": a command byte and the milliseconds its replies leave late.
std::optional<std::pair<int, int>> ParseLateTo(std::string_view text) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos) {
        return std::nullopt;
    }
    const auto command = ParseWhole(text.substr(0, colon), 0, 255);
    const auto ms = ParseWhole(text.substr(colon + 1), 1, kMaxLateMs);
    if (!command || !ms) {
        return std::nullopt;
    }
    return std::pair{*command, *ms};
}

std::string Shown(double value) {
    std::string text(32, '\0');
    text.resize(static_cast<std::size_t>(std::snprintf(text.data(), text.size(), "%.10g", value)));
    return text;
}

std::optional<double> ParseVolts(std::string_view text, double min, double max) {
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || !(value >= min) ||
        !(value <= max)) {
        return std::nullopt;
    }
    return value;
}

bool IsBoardFlag(std::string_view flag) {
    return flag == "--board" || flag == "--supply" || flag == "--band-gap";
}

// Parses the board's flag at args[i] and its value, moving i past it; an error message, or an
// empty string.
std::string ParseBoardFlag(const std::vector<std::string_view>& args, std::size_t& i,
                           dravosta::sim::Options& options) {
    const std::string_view flag = args[i];
    if (i + 1 == args.size()) {
        return std::string(flag) + " needs a value";
    }
    const std::string_view text = args[++i];
    if (flag == "--board") {
        const auto board = dravosta::sim::BoardFromName(text);
        if (!board) {
            std::string names;
            for (dravosta::sim::Board known : dravosta::sim::AllBoards()) {
                names += (names.empty() ? "" : ", ") + std::string(BoardName(known));
            }
            return "unknown board '" + std::string(text) + "' (" + names + ")";
        }
        options.board = *board;
        return {};
    }
    const bool supply = flag == "--supply";
    const double min = supply ? kMinSupplyV : kMinBandGapV;
    const double max = supply ? kMaxSupplyV : kMaxBandGapV;
    const auto volts = ParseVolts(text, min, max);
    if (!volts) {
        return std::string(flag) + " takes volts from " + Shown(min) + " to " + Shown(max) +
               ", not '" + std::string(text) + "'";
    }
    (supply ? options.supplyV : options.bandGapV) = *volts;
    return {};
}

// Parses the fault at args[i] (after --fault), moving i past its value; an error message, or
// an empty string.
std::string ParseFault(const std::vector<std::string_view>& args, std::size_t& i, Faults& faults) {
    const std::string_view name = args[++i];
    const bool boardFault = name == "late-to" || name == "supply-reply" || name == "version";
    const bool takesValue = boardFault || name == "late" || name == "queued" || name == "slow" ||
                            name == "stray" || name == "flood";
    if (!takesValue && name != "silent" && name != "drop") {
        return "unknown fault '" + std::string(name) +
               "' (silent, late MS, queued MS, slow MS, drop, stray PER_S, flood BYTES_PER_S, "
               "late-to COMMAND:MS, supply-reply MV, version N)";
    }
    const bool given =
        (name == "silent" && faults.silent) || (name == "late" && faults.lateMs) ||
        (name == "queued" && faults.queuedMs) || (name == "slow" && faults.slowMs) ||
        (name == "drop" && faults.drop) || (name == "stray" && faults.strayRate) ||
        (name == "flood" && faults.floodRate) || (name == "late-to" && faults.lateTo) ||
        (name == "supply-reply" && faults.supplyReplyMv) || (name == "version" && faults.version);
    if (given) {
        return "--fault " + std::string(name) + " given twice";
    }
    if (takesValue && i + 1 == args.size()) {
        return "--fault " + std::string(name) + " needs a value";
    }
    if (name == "late-to") {
        const std::string_view text = args[++i];
        faults.lateTo = ParseLateTo(text);
        if (!faults.lateTo) {
            return "--fault late-to takes a command byte, 0 to 255, a colon and a whole number of "
                   "milliseconds from 1 to " +
                   std::to_string(kMaxLateMs) + ", not '" + std::string(text) + "'";
        }
    } else if (name == "supply-reply" || name == "version") {
        const bool supply = name == "supply-reply";
        const std::string_view text = args[++i];
        const int max = supply ? 0xFFFF : 255;
        std::optional<int>& value = supply ? faults.supplyReplyMv : faults.version;
        value = ParseWhole(text, 0, max);
        if (!value) {
            return "--fault " + std::string(name) + " takes a whole number from 0 to " +
                   std::to_string(max) + ", not '" + std::string(text) + "'";
        }
    } else if (name == "silent") {
        faults.silent = true;
    } else if (name == "drop") {
        faults.drop = true;
    } else if (name == "late" || name == "queued" || name == "slow") {
        const bool slow = name == "slow";
        const std::string_view text = args[++i];
        const int max = slow ? kMaxSlowMs : kMaxLateMs;
        std::optional<int>& ms = slow             ? faults.slowMs
                                 : name == "late" ? faults.lateMs
                                                  : faults.queuedMs;
        ms = ParseMilliseconds(text, max);
        if (!ms) {
            return "--fault " + std::string(name) +
                   " takes a whole number of milliseconds from 1 to " + std::to_string(max) +
                   ", not '" + std::string(text) + "'";
        }
    } else {
        const bool stray = name == "stray";
        const std::string_view text = args[++i];
        const double max = stray ? kMaxStrayRate : kMaxFloodRate;
        const auto rate = ParseRate(text, max);
        if (!rate) {
            return "--fault " + std::string(name) +
                   " takes bytes a second, more than 0 and up to " + Shown(max) + ", not '" +
                   std::string(text) + "'";
        }
        (stray ? faults.strayRate : faults.floodRate) = rate;
    }
    if (faults.strayRate && faults.floodRate) {
        return std::string("--fault stray and --fault flood cannot be combined");
    }
    return {};
}

// Returns the settings, or the message for a command line that makes no sense.
std::variant<Settings, std::string> Parse(const std::vector<std::string_view>& args) {
    Settings settings;
    settings.options.link = dravosta::sim::DefaultLinkPath();
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view flag = args[i];
        const bool takesValue =
            flag == "--circuit" || flag == "--link" || flag == "--noise" || flag == "--fault";
        if (takesValue && i + 1 == args.size()) {
            return std::string(flag) + " needs a value";
        }
        if (flag == "--help" || flag == "-h") {
            settings.help = true;
        } else if (flag == "--version" || flag == "-v") {
            settings.version = true;
        } else if (flag == "--realtime") {
            settings.options.realtime = true;
        } else if (flag == "--circuit") {
            const std::string_view name = args[++i];
            const auto circuit = dravosta::sim::CircuitFromName(name);
            if (!circuit) {
                return "unknown circuit '" + std::string(name) + "'";
            }
            settings.options.circuit = *circuit;
        } else if (flag == "--link") {
            settings.options.link = args[++i];
            if (settings.options.link.empty()) {
                return std::string("--link needs a path");
            }
        } else if (flag == "--fault") {
            if (std::string error = ParseFault(args, i, settings.faults); !error.empty()) {
                return error;
            }
        } else if (flag == "--noise") {
            const std::string_view text = args[++i];
            const auto noise = ParseNoise(text);
            if (!noise) {
                return "--noise takes a whole number of counts from 0 to " +
                       std::to_string(kMaxNoise) + ", not '" + std::string(text) + "'";
            }
            settings.options.noiseCounts = *noise;
        } else if (IsBoardFlag(flag)) {
            if (std::string error = ParseBoardFlag(args, i, settings.options); !error.empty()) {
                return error;
            }
        } else if (flag.starts_with('-')) {
            return "unknown option '" + std::string(flag) + "'";
        } else {
            return "unexpected argument '" + std::string(flag) + "'";
        }
    }
    return settings;
}

void PrintBoardHelp() {
    std::printf(
        "\nBoards:\n"
        "  original       the original interface: 64 v, 56, 57, 48, 49 and the start\n"
        "                 sequence; every other byte is ignored\n"
        "  v2-attiny85    firmware of protocol version 2 on the ATtiny85: 48 answers 0xD2;\n"
        "                 73 identifies, 83 measures the supply against the band-gap,\n"
        "                 67 hi lo calibrates it (kept while dravosta-sim runs), 65 and 66\n"
        "                 answer the sum of 16 conversions of input 1 or 2; 80 v is read\n"
        "                 and ignored. An argument byte more than %lld ms late is dropped\n"
        "                 with its command\n"
        "  v2-atmega328p  the same on the ATmega328P, with 80 v setting the second output\n"
        "  The supply is from %.1f to %.1f V, the band-gap from %.1f to %.1f V.\n",
        static_cast<long long>(dravosta::sim::kArgumentTimeout.count()), kMinSupplyV, kMaxSupplyV,
        kMinBandGapV, kMaxBandGapV);
}

void PrintHelp() {
    std::printf("%.*s\n\n", static_cast<int>(kUsage.size()), kUsage.data());
    std::printf(
        "Emulates the measurement interface on a pseudo-terminal and links PATH to it.\n\n"
        "  --circuit NAME   the circuit behind the output (default: led)\n"
        "  --link PATH      the symlink to create (default: $XDG_RUNTIME_DIR/dravosta-com2,\n"
        "                   or /tmp/dravosta-com2-$UID without it)\n"
        "  --realtime       emulate the timing of the 9600-baud line, and on a v2 board\n"
        "                   its outputs' 10 ms filters\n"
        "  --noise COUNTS   ADC noise of up to COUNTS either way, 0 to %d (default: 0)\n"
        "  --board NAME     the board and its firmware (default: original; see Boards)\n"
        "  --supply VOLTS   the board's supply, the top of both outputs and the\n"
        "                   converter's reference (default: 5)\n"
        "  --band-gap VOLTS the true band-gap that a v2 board's calibration finds\n"
        "                   (default: 1.09)\n"
        "  --fault FAULT    a line that misbehaves; repeat it to combine faults\n"
        "  --help           show this help\n"
        "  --version        show the version\n\n"
        "Faults:\n"
        "  silent           commands are received but never answered\n"
        "  late MS          every reply leaves MS milliseconds late, 1 to %d\n"
        "  queued MS        answers in order, late: each reply starts MS milliseconds after\n"
        "                   its command is taken up, and a command is taken up only once\n"
        "                   the reply before it has left, so replies queue behind each\n"
        "                   other, 1 to %d\n"
        "  slow MS          every reply byte leaves MS milliseconds after the one before\n"
        "                   (the first after its command), 1 to %d\n"
        "  drop             every %dth reply byte is lost\n"
        "  stray PER_S      PER_S bytes a second nobody asked for, up to %.0f\n"
        "  flood BYTES_PER_S\n"
        "                   likewise, thousands of them, up to %.0f (with --realtime the\n"
        "                   line carries about %.0f in all)\n"
        "  late-to COMMAND:MS\n"
        "                   every reply to the command byte COMMAND leaves MS milliseconds\n"
        "                   late, 1 to %d, the replies after it in order (late-to 83:400)\n"
        "  The values of stray and flood bytes repeat from run to run; the two cannot be\n"
        "  combined.\n"
        "  On a v2 board (see Boards):\n"
        "  supply-reply MV  83 answers MV millivolts, 0 to 65535, whatever the supply\n"
        "  version N        73 names protocol version N, 0 to 255, in place of 2\n\n"
        "Signals:\n"
        "  SIGUSR1          unplugs the interface, as an adapter pulled out: the pty closes\n"
        "                   and PATH goes; the next one plugs it back in on a new pty at\n"
        "                   PATH, with the same circuit, output and faults. The pid is\n"
        "                   printed at start: kill -USR1 <pid>\n"
        "  SIGINT, SIGTERM, SIGHUP  end it, removing PATH\n\n"
        "Circuits (input 2 reads the output, except with npn and npn-family):\n",
        kMaxNoise, kMaxLateMs, kMaxLateMs, kMaxSlowMs, kDropEvery, kMaxStrayRate, kMaxFloodRate,
        kLineRate, kMaxLateMs);
    for (Circuit circuit : dravosta::sim::AllCircuits()) {
        const std::string_view name = dravosta::sim::CircuitName(circuit);
        const std::string_view description = dravosta::sim::CircuitDescription(circuit);
        std::printf("  %-10.*s %.*s\n", static_cast<int>(name.size()), name.data(),
                    static_cast<int>(description.size()), description.data());
    }
    PrintBoardHelp();
}

void ApplyFaults(const Faults& faults, dravosta::sim::VirtualInterface& sim) {
    sim.SetAnswering(!faults.silent);
    sim.SetReplyDelay(std::chrono::milliseconds(faults.lateMs.value_or(0)));
    sim.SetInOrderDelay(std::chrono::milliseconds(faults.queuedMs.value_or(0)));
    sim.SetReplyPace(std::chrono::milliseconds(faults.slowMs.value_or(0)));
    sim.SetDropEvery(faults.drop ? kDropEvery : 0);
    sim.SetUnsolicitedRate(faults.strayRate.value_or(faults.floodRate.value_or(0.0)));
    if (faults.lateTo) {
        sim.SetCommandReplyDelay(static_cast<std::uint8_t>(faults.lateTo->first),
                                 std::chrono::milliseconds(faults.lateTo->second));
    }
    sim.OverrideSupplyReply(faults.supplyReplyMv);
    sim.OverrideProtocolVersion(faults.version);
}

// "late 200 ms, drop every 7th reply byte", or "none".
std::string DescribeFaults(const Faults& faults, bool realtime) {
    std::string text;
    auto add = [&text](const std::string& part) { text += (text.empty() ? "" : ", ") + part; };
    if (faults.silent) {
        add("silent");
    }
    if (faults.lateMs) {
        add("late " + std::to_string(*faults.lateMs) + " ms");
    }
    if (faults.queuedMs) {
        add("queued " + std::to_string(*faults.queuedMs) + " ms, in order");
    }
    if (faults.slowMs) {
        add("slow " + std::to_string(*faults.slowMs) + " ms a byte");
    }
    if (faults.drop) {
        add("drop every " + std::to_string(kDropEvery) + "th reply byte");
    }
    if (faults.strayRate) {
        add("stray " + Shown(*faults.strayRate) + " bytes/s");
    }
    if (faults.floodRate) {
        add("flood " + Shown(*faults.floodRate) + " bytes/s");
        if (realtime && *faults.floodRate > kLineRate) {
            text += " (the line carries about " + Shown(kLineRate) + ")";
        }
    }
    if (faults.lateTo) {
        add("replies to " + std::to_string(faults.lateTo->first) + " late " +
            std::to_string(faults.lateTo->second) + " ms");
    }
    if (faults.supplyReplyMv) {
        add("supply answered as " + std::to_string(*faults.supplyReplyMv) + " mV");
    }
    if (faults.version) {
        add("protocol version " + std::to_string(*faults.version));
    }
    return text.empty() ? "none" : text;
}

// "Board: v2-atmega328p, supply 4.7 V, band-gap 1.09 V".
std::string DescribeBoard(const dravosta::sim::Options& options) {
    const std::string_view board = dravosta::sim::BoardName(options.board);
    std::string text = "Board: " + std::string(board) + ", supply " + Shown(options.supplyV) + " V";
    if (options.board != dravosta::sim::Board::Original) {
        text += ", band-gap " + Shown(options.bandGapV) + " V";
    }
    return text;
}

int Serve(const Settings& settings) {
    // Blocked before the worker thread starts, so that only sigwait below receives them.
    sigset_t signals;
    ::sigemptyset(&signals);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGUSR1}) {
        ::sigaddset(&signals, signal);
    }
    ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // A closed stdout must not end us before the link is removed.
    ::signal(SIGPIPE, SIG_IGN);

    const std::string& link = settings.options.link;
    // Keeps the link from here on and removes it as it goes.
    dravosta::sim::VirtualInterface sim(settings.options);
    ApplyFaults(settings.faults, sim);
    const std::string_view circuit = dravosta::sim::CircuitName(settings.options.circuit);
    std::printf("dravosta-sim: %.*s circuit on %s, linked at %s%s, pid %d\n",
                static_cast<int>(circuit.size()), circuit.data(), sim.SlavePath().c_str(),
                link.c_str(), settings.options.realtime ? " (realtime)" : "",
                static_cast<int>(::getpid()));
    std::printf("%s\n", DescribeBoard(settings.options).c_str());
    std::printf("Faults: %s\n", DescribeFaults(settings.faults, settings.options.realtime).c_str());
    std::printf("Unplug it and plug it back in with: kill -USR1 %d\n",
                static_cast<int>(::getpid()));
    std::printf("Start the program on it with:\n");
    std::printf("TAVRIX_COM2=%s %s\n", link.c_str(), ProgramCommand().c_str());
    std::fflush(stdout);

    for (;;) {
        int signal = 0;
        ::sigwait(&signals, &signal);
        if (signal != SIGUSR1) {
            return 0;
        }
        if (sim.PluggedIn()) {
            sim.Unplug();
            std::printf("dravosta-sim: unplugged\n");
        } else {
            try {
                sim.PlugIn();
                std::printf("dravosta-sim: plugged in again at %s (%s)\n", link.c_str(),
                            sim.SlavePath().c_str());
            } catch (const std::exception& error) {
                std::fprintf(stderr, "dravosta-sim: cannot plug in again: %s\n", error.what());
            }
        }
        std::fflush(stdout);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    auto parsed = Parse(args);
    if (const auto* error = std::get_if<std::string>(&parsed)) {
        // One line, as dravosta's own.
        std::fprintf(stderr, "dravosta-sim: %s. Try 'dravosta-sim --help'.\n", error->c_str());
        return 2;
    }
    const Settings& settings = std::get<Settings>(parsed);
    if (settings.help) {
        PrintHelp();
        return 0;
    }
    if (settings.version) {
        std::printf("dravosta-sim %s\n", DRAVOSTA_VERSION);
        return 0;
    }
    try {
        return Serve(settings);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "dravosta-sim: %s\n", error.what());
        return 1;
    }
}
