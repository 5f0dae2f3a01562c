// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "sim/virtual_interface.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace dravosta::sim {
namespace {

using namespace std::chrono_literals;
using test::TempDir;
using Clock = std::chrono::steady_clock;

// A running dravosta-sim with its stdout and stderr on pipes; killed and reaped if the test
// leaves it running.
class SimProcess {
  public:
    explicit SimProcess(const std::vector<std::string>& args,
                        const std::vector<std::string>& extraEnv = {}) {
        std::vector<std::string> argStrings{DRAVOSTA_SIM_BINARY};
        argStrings.insert(argStrings.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& arg : argStrings) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);

        std::vector<std::string> envStrings;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string_view name(*entry, std::strcspn(*entry, "="));
            const bool replaced = std::any_of(extraEnv.begin(), extraEnv.end(), [&](auto& extra) {
                return extra.compare(0, name.size() + 1, std::string(name) + "=") == 0;
            });
            if (!replaced) {
                envStrings.emplace_back(*entry);
            }
        }
        envStrings.insert(envStrings.end(), extraEnv.begin(), extraEnv.end());
        std::vector<char*> envp;
        for (std::string& entry : envStrings) {
            envp.push_back(entry.data());
        }
        envp.push_back(nullptr);

        int out[2];
        int err[2];
        if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe2");
        }
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        ::posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
        const int failed =
            ::posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        ::posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ::close(err[1]);
        m_fds = {out[0], err[0]};
        if (failed != 0) {
            m_pid = -1;
            throw std::runtime_error("posix_spawn " DRAVOSTA_SIM_BINARY);
        }
    }

    ~SimProcess() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        for (int fd : m_fds) {
            ::close(fd);
        }
    }
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    const std::string& out() const { return m_text[0]; }
    const std::string& err() const { return m_text[1]; }

    // Collects output until stdout holds `text` or `timeout` passes.
    bool WaitForOutput(const std::string& text, std::chrono::milliseconds timeout) {
        const auto deadline = Clock::now() + timeout;
        while (out().find(text) == std::string::npos) {
            if (!Pump(deadline)) {
                return false;
            }
        }
        return true;
    }

    // Collects output until both pipes close, then reaps the process; its exit status, or -1
    // when it neither exits within `timeout` nor ends normally.
    int WaitForExit(std::chrono::milliseconds timeout = 10'000ms) {
        const auto deadline = Clock::now() + timeout;
        while (Pump(deadline)) {
        }
        if (m_open[0] || m_open[1]) {
            ::kill(m_pid, SIGKILL);
        }
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    void Signal(int signal) { ::kill(m_pid, signal); }
    pid_t pid() const { return m_pid; }

  private:
    // Reads what either pipe has; false once both are closed or the deadline has passed.
    bool Pump(Clock::time_point deadline) {
        std::array<pollfd, 2> fds{};
        nfds_t count = 0;
        std::array<int, 2> which{};
        for (int i = 0; i < 2; ++i) {
            if (m_open[i]) {
                which[count] = i;
                fds[count++] = {m_fds[i], POLLIN, 0};
            }
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (count == 0 || left.count() <= 0 ||
            ::poll(fds.data(), count, static_cast<int>(left.count())) <= 0) {
            return false;
        }
        for (nfds_t i = 0; i < count; ++i) {
            if (fds[i].revents == 0) {
                continue;
            }
            std::array<char, 4096> buffer{};
            const ssize_t got = ::read(fds[i].fd, buffer.data(), buffer.size());
            if (got > 0) {
                m_text[which[i]].append(buffer.data(), static_cast<std::size_t>(got));
            } else {
                m_open[which[i]] = false;
            }
        }
        return true;
    }

    pid_t m_pid = -1;
    std::array<int, 2> m_fds{-1, -1};
    std::array<bool, 2> m_open{true, true};
    std::array<std::string, 2> m_text;
};

TEST(SimCli, HelpListsEveryCircuit) {
    SimProcess sim({"--help"});
    EXPECT_EQ(sim.WaitForExit(), 0);
    EXPECT_NE(sim.out().find("Usage: dravosta-sim"), std::string::npos);
    for (Circuit circuit : AllCircuits()) {
        EXPECT_NE(sim.out().find(std::string(CircuitName(circuit))), std::string::npos);
        EXPECT_NE(sim.out().find(std::string(CircuitDescription(circuit))), std::string::npos);
    }
}

TEST(SimCli, Version) {
    for (const char* flag : {"--version", "-v"}) {
        SimProcess sim({flag});
        EXPECT_EQ(sim.WaitForExit(), 0);
        EXPECT_EQ(sim.out(), "dravosta-sim " DRAVOSTA_VERSION "\n");
        EXPECT_EQ(sim.err(), "");
    }
}

TEST(SimCli, HelpNamesEveryOptionFaultAndSignal) {
    SimProcess sim({"--help"});
    EXPECT_EQ(sim.WaitForExit(), 0);
    for (const char* word : {"--circuit NAME",
                             "--link PATH",
                             "--realtime",
                             "--noise COUNTS",
                             "--fault FAULT",
                             "--help",
                             "silent",
                             "late MS",
                             "queued MS",
                             "slow MS",
                             "drop",
                             "every 7th reply byte",
                             "stray PER_S",
                             "flood BYTES_PER_S",
                             "960",
                             "SIGUSR1",
                             "kill -USR1 <pid>",
                             "SIGHUP",
                             "--board NAME",
                             "--supply VOLTS",
                             "--band-gap VOLTS",
                             "original",
                             "v2-attiny85",
                             "v2-atmega328p",
                             "20 ms"}) {
        EXPECT_NE(sim.out().find(word), std::string::npos) << word;
    }
}

TEST(SimCli, BadFlagsExitWithStatusTwoAndSayWhy) {
    const struct {
        std::vector<std::string> args;
        std::string named;  // what the message must mention
    } rows[] = {
        {{"--bogus"}, "--bogus"},
        {{"--circuit", "transistor"}, "transistor"},
        {{"--circuit"}, "--circuit"},
        {{"--link"}, "--link"},
        {{"--noise"}, "--noise"},
        {{"--noise", "51"}, "51"},
        {{"--noise", "-1"}, "-1"},
        {{"--noise", "3x"}, "3x"},
        {{"--realtime", "stray"}, "stray"},
        {{"--fault"}, "--fault"},
        {{"--fault", "bogus"}, "bogus"},
        {{"--fault", "late"}, "late"},
        {{"--fault", "late", "0"}, "'0'"},
        {{"--fault", "late", "60001"}, "60001"},
        {{"--fault", "late", "2.5"}, "2.5"},
        // A byte 300 ms after the one before would be past the program's time-out.
        {{"--fault", "slow", "300"}, "300"},
        {{"--fault", "queued", "0"}, "'0'"},
        {{"--fault", "queued", "1", "--fault", "queued", "2"}, "twice"},
        {{"--fault", "slow", "0"}, "'0'"},
        {{"--fault", "slow"}, "slow"},
        {{"--fault", "stray", "0"}, "'0'"},
        {{"--fault", "stray", "101"}, "101"},
        {{"--fault", "flood", "nan"}, "nan"},
        {{"--fault", "flood", "-5"}, "-5"},
        {{"--fault", "flood"}, "flood"},
        {{"--fault", "drop", "--fault", "drop"}, "twice"},
        {{"--fault", "stray", "2", "--fault", "flood", "3000"}, "combined"},
        {{"--fault", "late-to", "83"}, "'83'"},
        {{"--fault", "late-to", "256:400"}, "256:400"},
        {{"--fault", "late-to", "83:0"}, "83:0"},
        {{"--fault", "late-to"}, "late-to"},
        {{"--fault", "supply-reply", "65536"}, "65536"},
        {{"--fault", "supply-reply", "-1"}, "'-1'"},
        {{"--fault", "version", "256"}, "256"},
        {{"--fault", "version", "2", "--fault", "version", "9"}, "twice"},
        {{"--board"}, "--board"},
        {{"--board", "v3"}, "v3"},
        {{"--supply"}, "--supply"},
        {{"--supply", "2.6"}, "2.6"},
        {{"--supply", "5.6"}, "5.6"},
        {{"--supply", "5V"}, "5V"},
        {{"--band-gap", "1.4"}, "1.4"},
        {{"--band-gap", "nan"}, "nan"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.args.front() + (row.args.size() > 1 ? " " + row.args[1] : ""));
        SimProcess sim(row.args);
        EXPECT_EQ(sim.WaitForExit(), 2);
        EXPECT_NE(sim.err().find(row.named), std::string::npos) << sim.err();
        EXPECT_NE(sim.err().find(". Try 'dravosta-sim --help'.\n"), std::string::npos) << sim.err();
        EXPECT_EQ(std::count(sim.err().begin(), sim.err().end(), '\n'), 1) << sim.err();
        EXPECT_EQ(sim.out(), "");
    }
}

TEST(SimCli, RefusesToReplaceAFileThatIsNoSymlink) {
    TempDir dir;
    const std::string link = dir / "com2";
    std::ofstream(link) << "keep me";
    SimProcess sim({"--link", link});
    EXPECT_EQ(sim.WaitForExit(), 1);
    EXPECT_NE(sim.err().find(link), std::string::npos) << sim.err();
    struct stat info {};
    ASSERT_EQ(::lstat(link.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
}

// Opens `link` as the program would, sends 48, and returns the first byte that comes within
// `timeout`, or -1.
int FirstReplyTo48(const std::string& link, std::chrono::milliseconds timeout) {
    const int fd = ::open(link.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    termios tio{};
    ::tcgetattr(fd, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(fd, TCSANOW, &tio);
    const std::uint8_t command = 48;
    std::uint8_t reply = 0;
    pollfd pfd{fd, POLLIN, 0};
    const bool got = ::write(fd, &command, 1) == 1 &&
                     ::poll(&pfd, 1, static_cast<int>(timeout.count())) == 1 &&
                     ::read(fd, &reply, 1) == 1;
    ::close(fd);
    return got ? reply : -1;
}

bool Exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// Serves on the link, named explicitly or by default in XDG_RUNTIME_DIR, replacing a stale
// symlink there, until SIGTERM.
class SimCliServe : public ::testing::TestWithParam<bool> {};

TEST_P(SimCliServe, LinksAnAnsweringPtyAndCleansUpOnSigterm) {
    const bool explicitLink = GetParam();
    TempDir dir;
    const std::string link = explicitLink ? dir / "port" : dir / "dravosta-com2";
    ASSERT_EQ(::symlink("/nonexistent/stale", link.c_str()), 0);

    std::unique_ptr<SimProcess> sim;
    if (explicitLink) {
        sim = std::make_unique<SimProcess>(std::vector<std::string>{"--link", link});
    } else {
        sim = std::make_unique<SimProcess>(
            std::vector<std::string>{}, std::vector<std::string>{"XDG_RUNTIME_DIR=" + dir.str()});
    }
    const std::string startLine = "TAVRIX_COM2=" + link + " ";
    ASSERT_TRUE(sim->WaitForOutput(startLine, 10'000ms)) << sim->out() << sim->err();
    ASSERT_TRUE(sim->WaitForOutput("dravosta\n", 10'000ms)) << sim->out() << sim->err();
    // The program it names is the one built beside it, as seen from here (the same folder).
    const std::size_t start = sim->out().find(startLine) + startLine.size();
    const std::string program = sim->out().substr(start, sim->out().find('\n', start) - start);
    EXPECT_TRUE(std::filesystem::equivalent(program, DRAVOSTA_BINARY)) << program;

    std::error_code error;
    const auto target = std::filesystem::read_symlink(link, error);
    ASSERT_FALSE(error);
    EXPECT_EQ(target.string().rfind("/dev/pts/", 0), 0u) << target;

    EXPECT_EQ(FirstReplyTo48(link, 2000ms), kFirmwareVersion);

    sim->Signal(SIGTERM);
    EXPECT_EQ(sim->WaitForExit(), 0) << sim->err();
    struct stat info {};
    EXPECT_NE(::lstat(link.c_str(), &info), 0) << "the link is gone";
}

INSTANTIATE_TEST_SUITE_P(SimCli, SimCliServe, ::testing::Bool(), [](const auto& info) {
    return info.param ? "Explicit" : "DefaultInXdgRuntimeDir";
});

TEST(SimCli, EndsCleanlyOnEachStopSignal) {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(::strsignal(signal));
        TempDir dir;
        const std::string link = dir / "com2";
        SimProcess sim({"--link", link});
        ASSERT_TRUE(sim.WaitForOutput("dravosta\n", 10'000ms)) << sim.out() << sim.err();
        ASSERT_TRUE(Exists(link));
        sim.Signal(signal);
        EXPECT_EQ(sim.WaitForExit(), 0) << sim.err();
        EXPECT_FALSE(Exists(link)) << "the link is gone";
    }
}

TEST(SimCli, FaultsAreNamedAtStartAndApplied) {
    const struct {
        std::vector<std::string> faults;
        std::string named;
        bool answersAtOnce;  // within 150 ms
    } rows[] = {
        {{}, "Faults: none\n", true},
        {{"--fault", "silent"}, "Faults: silent\n", false},
        {{"--fault", "late", "400"}, "Faults: late 400 ms\n", false},
        {{"--fault", "queued", "400"}, "Faults: queued 400 ms, in order\n", false},
        {{"--fault", "slow", "200"}, "Faults: slow 200 ms a byte\n", false},
        {{"--fault", "drop"}, "Faults: drop every 7th reply byte\n", true},
        {{"--fault", "stray", "2.5"}, "Faults: stray 2.5 bytes/s\n", true},
        {{"--fault", "flood", "3000"}, "Faults: flood 3000 bytes/s\n", true},
        {{"--fault", "late-to", "48:400"}, "Faults: replies to 48 late 400 ms\n", false},
        {{"--fault", "late-to", "83:400", "--fault", "supply-reply", "65535", "--fault", "version",
          "9"},
         "Faults: replies to 83 late 400 ms, supply answered as 65535 mV, protocol version 9\n",
         true},
        {{"--fault", "late", "20", "--fault", "drop", "--fault", "flood", "5000", "--realtime"},
         "Faults: late 20 ms, drop every 7th reply byte, flood 5000 bytes/s (the line carries "
         "about 960)\n",
         true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.named);
        TempDir dir;
        const std::string link = dir / "com2";
        std::vector<std::string> args{"--link", link};
        args.insert(args.end(), row.faults.begin(), row.faults.end());
        SimProcess sim(args);
        ASSERT_TRUE(sim.WaitForOutput("dravosta\n", 10'000ms)) << sim.out() << sim.err();
        EXPECT_NE(sim.out().find(row.named), std::string::npos) << sim.out();
        EXPECT_EQ(FirstReplyTo48(link, 150ms) >= 0, row.answersAtOnce);
        sim.Signal(SIGTERM);
        EXPECT_EQ(sim.WaitForExit(), 0) << sim.err();
    }
}

TEST(SimCli, TheBoardIsNamedAtStartAndAnswers48AsItsFirmware) {
    const struct {
        std::vector<std::string> args;
        std::string named;
        int reply;
    } rows[] = {
        {{}, "Board: original, supply 5 V\n", kFirmwareVersion},
        {{"--board", "v2-attiny85"},
         "Board: v2-attiny85, supply 5 V, band-gap 1.09 V\n",
         kV2Signature},
        {{"--board", "v2-atmega328p", "--supply", "4.7", "--band-gap", "1.12"},
         "Board: v2-atmega328p, supply 4.7 V, band-gap 1.12 V\n",
         kV2Signature},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.named);
        TempDir dir;
        const std::string link = dir / "com2";
        std::vector<std::string> args{"--link", link};
        args.insert(args.end(), row.args.begin(), row.args.end());
        SimProcess sim(args);
        ASSERT_TRUE(sim.WaitForOutput("dravosta\n", 10'000ms)) << sim.out() << sim.err();
        EXPECT_NE(sim.out().find(row.named), std::string::npos) << sim.out();
        EXPECT_EQ(FirstReplyTo48(link, 2000ms), row.reply);
        sim.Signal(SIGTERM);
        EXPECT_EQ(sim.WaitForExit(), 0) << sim.err();
    }
}

TEST(SimCli, Sigusr1UnplugsAndPlugsBackIn) {
    TempDir dir;
    const std::string link = dir / "com2";
    SimProcess sim({"--link", link});
    ASSERT_TRUE(sim.WaitForOutput("dravosta\n", 10'000ms)) << sim.out() << sim.err();
    const std::string pid = std::to_string(sim.pid());
    EXPECT_NE(sim.out().find("pid " + pid + "\n"), std::string::npos) << sim.out();
    EXPECT_NE(sim.out().find("kill -USR1 " + pid + "\n"), std::string::npos) << sim.out();
    EXPECT_EQ(FirstReplyTo48(link, 2000ms), kFirmwareVersion);

    sim.Signal(SIGUSR1);
    ASSERT_TRUE(sim.WaitForOutput("dravosta-sim: unplugged\n", 10'000ms)) << sim.out();
    EXPECT_FALSE(Exists(link)) << "gone, as an unplugged adapter's device";

    sim.Signal(SIGUSR1);
    ASSERT_TRUE(
        sim.WaitForOutput("dravosta-sim: plugged in again at " + link + " (/dev/pts/", 10'000ms))
        << sim.out();
    EXPECT_EQ(FirstReplyTo48(link, 2000ms), kFirmwareVersion);

    sim.Signal(SIGTERM);
    EXPECT_EQ(sim.WaitForExit(), 0) << sim.err();
    EXPECT_FALSE(Exists(link));
}

}  // namespace
}  // namespace dravosta::sim
