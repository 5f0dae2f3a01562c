// SPDX-License-Identifier: GPL-3.0-or-later
// dravosta-avrsim: the interface's firmware in a simulated chip on a pty, reachable through a
// symlink, until SIGINT, SIGTERM or SIGHUP.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "avrsim/avr_interface.h"
#include "sim/virtual_interface.h"

namespace {

using dravosta::avrsim::Chip;

constexpr std::string_view kUsage =
    "Usage: dravosta-avrsim [--chip attiny85|atmega328p] [--firmware ELF] [--circuit NAME]\n"
    "                       [--link PATH] [--realtime] [--clock-offset PERCENT]\n"
    "                       [--supply MV] [--reset-on-open] [--help]";

struct Settings {
    dravosta::avrsim::Options options;
    bool help = false;
};

std::optional<double> ParseNumber(std::string_view text, double low, double high) {
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || !std::isfinite(value) ||
        value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

std::variant<Settings, std::string> Parse(const std::vector<std::string_view>& args) {
    Settings settings;
    settings.options.link = dravosta::sim::DefaultLinkPath();
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        const bool takesValue = arg == "--chip" || arg == "--firmware" || arg == "--circuit" ||
                                arg == "--link" || arg == "--clock-offset" || arg == "--supply";
        if (takesValue && i + 1 == args.size()) {
            return std::string(arg) + " needs a value";
        }
        if (arg == "--help" || arg == "-h") {
            settings.help = true;
        } else if (arg == "--realtime") {
            // The chip always runs at the wall clock's pace; accepted as dravosta-sim takes it.
        } else if (arg == "--reset-on-open") {
            settings.options.resetOnOpen = true;
        } else if (arg == "--chip") {
            const auto chip = dravosta::avrsim::ChipFromName(args[++i]);
            if (!chip) {
                return "unknown chip '" + std::string(args[i]) + "' (attiny85, atmega328p)";
            }
            settings.options.chip = *chip;
        } else if (arg == "--firmware") {
            settings.options.firmware = std::string(args[++i]);
        } else if (arg == "--circuit") {
            const auto circuit = dravosta::sim::CircuitFromName(args[++i]);
            if (!circuit) {
                return "unknown circuit '" + std::string(args[i]) + "'";
            }
            settings.options.circuit = *circuit;
        } else if (arg == "--link") {
            settings.options.link = std::string(args[++i]);
        } else if (arg == "--clock-offset") {
            const auto percent = ParseNumber(args[++i], -dravosta::avrsim::kMaxClockOffsetPercent,
                                             dravosta::avrsim::kMaxClockOffsetPercent);
            if (!percent) {
                return "--clock-offset takes per cent from -20 to 20, not '" +
                       std::string(args[i]) + "'";
            }
            settings.options.clockOffsetPercent = *percent;
        } else if (arg == "--supply") {
            const auto mv = ParseNumber(args[++i], dravosta::avrsim::kMinSupplyMv,
                                        dravosta::avrsim::kMaxSupplyMv);
            if (!mv) {
                return "--supply takes mV from 1800 to 5500, not '" + std::string(args[i]) + "'";
            }
            settings.options.supplyMv = *mv;
        } else {
            return "unknown argument '" + std::string(arg) + "'";
        }
    }
    if (settings.options.chip == Chip::Atmega328p && settings.options.clockOffsetPercent != 0.0) {
        return std::string("--clock-offset is for the ATtiny85 (its internal oscillator)");
    }
    if (settings.options.chip == Chip::Attiny85 && settings.options.resetOnOpen) {
        return std::string("--reset-on-open is for the ATmega328P boards");
    }
    return settings;
}

void PrintHelp() {
    std::printf("%.*s\n\n", static_cast<int>(kUsage.size()), kUsage.data());
    std::printf(
        "Runs the interface's firmware in a simulated chip (libsimavr) on a pseudo-terminal,\n"
        "with a 10 kOhm / 1 uF filter and a buffer on its output driving a circuit.\n\n"
        "  --chip NAME          attiny85 (default; serial on PB0/PB2) or atmega328p (USART)\n"
        "  --firmware ELF       the firmware to run (default: the one built for the chip)\n"
        "  --circuit NAME       the circuit behind the output (default: led)\n"
        "  --link PATH          the symlink to create (default: $XDG_RUNTIME_DIR/dravosta-com2,\n"
        "                       or /tmp/dravosta-com2-UID)\n"
        "  --realtime           accepted for dravosta-sim's sake: the chip always runs in real "
        "time\n"
        "  --clock-offset PCT   the ATtiny85's oscillator runs PCT per cent fast (negative: "
        "slow)\n"
        "  --supply MV          the supply, the converter's reference and the outputs' top, in mV\n"
        "                       (1800 to 5500, default 5000)\n"
        "  --reset-on-open      an ATmega328P board that resets when the port opens and stays\n"
        "                       silent for 1.4 s in its bootloader\n"
        "  --help               shows this and exits\n\n"
        "Circuits:\n");
    for (const auto circuit : dravosta::sim::AllCircuits()) {
        const std::string_view name = dravosta::sim::CircuitName(circuit);
        const std::string_view description = dravosta::sim::CircuitDescription(circuit);
        std::printf("  %-9.*s %.*s\n", static_cast<int>(name.size()), name.data(),
                    static_cast<int>(description.size()), description.data());
    }
}

int Serve(const Settings& settings) {
    sigset_t signals;
    ::sigemptyset(&signals);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        ::sigaddset(&signals, signal);
    }
    // Blocked before the simulation's thread starts, so that only sigwait below receives them.
    ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    dravosta::avrsim::AvrInterface chip(settings.options);
    const std::string_view chipName = dravosta::avrsim::ChipName(settings.options.chip);
    const std::string_view circuit = dravosta::sim::CircuitName(settings.options.circuit);
    std::printf("dravosta-avrsim: %.*s with the %.*s circuit on %s, linked at %s, pid %d\n",
                static_cast<int>(chipName.size()), chipName.data(),
                static_cast<int>(circuit.size()), circuit.data(), chip.SlavePath().c_str(),
                settings.options.link.c_str(), static_cast<int>(::getpid()));
    std::printf("Start the program on it with:\n");
    std::printf("TAVRIX_COM2=%s build/dravosta\n", settings.options.link.c_str());
    std::fflush(stdout);
    int signal = 0;
    ::sigwait(&signals, &signal);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    auto parsed = Parse(args);
    if (const auto* error = std::get_if<std::string>(&parsed)) {
        std::fprintf(stderr, "dravosta-avrsim: %s\n%.*s\nTry 'dravosta-avrsim --help'.\n",
                     error->c_str(), static_cast<int>(kUsage.size()), kUsage.data());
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
        std::fprintf(stderr, "dravosta-avrsim: %s\n", error.what());
        return 1;
    }
}
