// dravosta-sim: the virtual interface on a pty, reachable through a symlink, until SIGINT or
// SIGTERM.
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "sim/virtual_interface.h"

namespace {

using dravosta::sim::Circuit;

constexpr std::string_view kUsage =
    "Usage: dravosta-sim [--circuit NAME] [--link PATH] [--realtime] [--noise COUNTS] [--help]";
constexpr int kMaxNoise = 50;

struct Settings {
    dravosta::sim::Options options;
    std::string link;
    bool help = false;
};

std::string DefaultLink() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat info {};
    if (runtime != nullptr && *runtime != '\0' && ::stat(runtime, &info) == 0 &&
        S_ISDIR(info.st_mode)) {
        return std::string(runtime) + "/dravosta-com2";
    }
    return "/tmp/dravosta-com2-" + std::to_string(::getuid());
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

// Returns the settings, or the message for a command line that makes no sense.
std::variant<Settings, std::string> Parse(const std::vector<std::string_view>& args) {
    Settings settings;
    settings.link = DefaultLink();
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view flag = args[i];
        const bool takesValue = flag == "--circuit" || flag == "--link" || flag == "--noise";
        if (takesValue && i + 1 == args.size()) {
            return std::string(flag) + " needs a value";
        }
        if (flag == "--help" || flag == "-h") {
            settings.help = true;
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
            settings.link = args[++i];
            if (settings.link.empty()) {
                return std::string("--link needs a path");
            }
        } else if (flag == "--noise") {
            const std::string_view text = args[++i];
            const auto noise = ParseNoise(text);
            if (!noise) {
                return "--noise takes a whole number of counts from 0 to " +
                       std::to_string(kMaxNoise) + ", not '" + std::string(text) + "'";
            }
            settings.options.noiseCounts = *noise;
        } else if (flag.starts_with('-')) {
            return "unknown option '" + std::string(flag) + "'";
        } else {
            return "unexpected argument '" + std::string(flag) + "'";
        }
    }
    return settings;
}

void PrintHelp() {
    std::printf("%.*s\n\n", static_cast<int>(kUsage.size()), kUsage.data());
    std::printf(
        "Emulates the measurement interface on a pseudo-terminal and links PATH to it.\n\n"
        "  --circuit NAME   the circuit behind the output (default: led)\n"
        "  --link PATH      the symlink to create (default: $XDG_RUNTIME_DIR/dravosta-com2,\n"
        "                   or /tmp/dravosta-com2-$UID without it)\n"
        "  --realtime       emulate the timing of the 9600-baud line\n"
        "  --noise COUNTS   ADC noise of up to COUNTS either way, 0 to %d (default: 0)\n"
        "  --help           show this help\n\n"
        "Circuits (input 2 reads the output, except with npn):\n",
        kMaxNoise);
    for (Circuit circuit : dravosta::sim::AllCircuits()) {
        const std::string_view name = dravosta::sim::CircuitName(circuit);
        const std::string_view description = dravosta::sim::CircuitDescription(circuit);
        std::printf("  %-9.*s %.*s\n", static_cast<int>(name.size()), name.data(),
                    static_cast<int>(description.size()), description.data());
    }
}

// Points `link` at `target`, replacing a symlink that is already there but nothing else.
bool MakeLink(const std::string& link, const std::string& target) {
    struct stat info {};
    if (::lstat(link.c_str(), &info) == 0 && !S_ISLNK(info.st_mode)) {
        std::fprintf(stderr, "dravosta-sim: %s exists and is not a symlink; not replacing it\n",
                     link.c_str());
        return false;
    }
    // A fresh link renamed over the old one, so that the path never dangles in between.
    const std::string temporary = link + ".new-" + std::to_string(::getpid());
    ::unlink(temporary.c_str());
    if (::symlink(target.c_str(), temporary.c_str()) != 0 ||
        ::rename(temporary.c_str(), link.c_str()) != 0) {
        std::perror(("dravosta-sim: cannot create the link " + link).c_str());
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

// Removes the link unless someone has meanwhile pointed it elsewhere.
void RemoveLink(const std::string& link, const std::string& target) {
    std::string current(4096, '\0');
    const ssize_t length = ::readlink(link.c_str(), current.data(), current.size());
    if (length >= 0 &&
        std::string_view(current.data(), static_cast<std::size_t>(length)) == target) {
        ::unlink(link.c_str());
    }
}

int Serve(const Settings& settings) {
    // Blocked before the worker thread starts, so that only sigwait below receives them.
    sigset_t stopSignals;
    ::sigemptyset(&stopSignals);
    ::sigaddset(&stopSignals, SIGINT);
    ::sigaddset(&stopSignals, SIGTERM);
    ::pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    dravosta::sim::VirtualInterface sim(settings.options);
    if (!MakeLink(settings.link, sim.SlavePath())) {
        return 1;
    }
    const std::string_view circuit = dravosta::sim::CircuitName(settings.options.circuit);
    std::printf("dravosta-sim: %.*s circuit on %s, linked at %s%s\n",
                static_cast<int>(circuit.size()), circuit.data(), sim.SlavePath().c_str(),
                settings.link.c_str(), settings.options.realtime ? " (realtime)" : "");
    std::printf("Start the program on it with:\n");
    std::printf("TAVRIX_COM2=%s build/dravosta\n", settings.link.c_str());
    std::fflush(stdout);

    int signal = 0;
    ::sigwait(&stopSignals, &signal);
    RemoveLink(settings.link, sim.SlavePath());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    auto parsed = Parse(args);
    if (const auto* error = std::get_if<std::string>(&parsed)) {
        std::fprintf(stderr, "dravosta-sim: %s\n%.*s\nTry 'dravosta-sim --help'.\n", error->c_str(),
                     static_cast<int>(kUsage.size()), kUsage.data());
        return 2;
    }
    const Settings& settings = std::get<Settings>(parsed);
    if (settings.help) {
        PrintHelp();
        return 0;
    }
    try {
        return Serve(settings);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "dravosta-sim: %s\n", error.what());
        return 1;
    }
}
