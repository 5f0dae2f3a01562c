// SPDX-License-Identifier: GPL-3.0-or-later
// The words a user reads about a port that failed, and the lock holder behind "in use", against a
// fake /proc and the real one.
#include "device/port_problem.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tavrix/tavrix.h"
#include "tests/support/sim_port.h"

namespace dravosta::test {
namespace {

namespace fs = std::filesystem;

std::string ReadLine(const fs::path& path) {
    std::string line;
    std::ifstream file(path);
    std::getline(file, line);
    return line;
}

// A folder standing in for /proc, beside a device file whose lock lines it can show.
struct FakeProc {
    fs::path root = [] {
        char name[] = "/tmp/dravosta-proc-XXXXXX";
        return fs::path(::mkdtemp(name));
    }();
    fs::path device = root / "ttyUSB0";

    FakeProc() {
        std::ofstream(device).put('\n');
        Program(1234, "minicom");
        Program(2345, "screen");
    }
    ~FakeProc() { fs::remove_all(root); }

    void Program(int pid, const std::string& name) {
        fs::create_directory(root / std::to_string(pid));
        std::ofstream(root / std::to_string(pid) / "comm") << name << '\n';
    }
    // Writes procRoot/locks with "@" standing for the device's MAJOR:MINOR:INODE, "#" for the
    // next inode on its file system and "%" for its inode on another file system.
    void Locks(const std::string& text) {
        struct stat st {};
        ASSERT_EQ(::stat(device.c_str(), &st), 0);
        const auto where = [&](unsigned minorNumber, unsigned long inode) {
            char field[64];
            std::snprintf(field, sizeof field, "%02x:%02x:%lu", major(st.st_dev), minorNumber,
                          inode);
            return std::string(field);
        };
        std::string out;
        for (const char c : text) {
            switch (c) {
                case '@':
                    out += where(minor(st.st_dev), st.st_ino);
                    break;
                case '#':
                    out += where(minor(st.st_dev), st.st_ino + 1);
                    break;
                case '%':
                    out += where(minor(st.st_dev) + 1, st.st_ino);
                    break;
                default:
                    out += c;
            }
        }
        std::ofstream(root / "locks") << out;
    }
};

TEST(PortProblemPath, FollowsTheLibrarysRule) {
    const struct {
        int com;
        const char* variable;  // nullptr: unset
        const char* path;
    } rows[] = {{2, "/dev/ttyUSB0", "/dev/ttyUSB0"},
                {2, "", "/dev/ttyS1"},
                {2, nullptr, "/dev/ttyS1"},
                {1, nullptr, "/dev/ttyS0"},
                {99, nullptr, "/dev/ttyS98"},
                {0, nullptr, ""},
                {100, nullptr, ""}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.com);
        const std::string name = "TAVRIX_COM" + std::to_string(row.com);
        if (row.variable != nullptr) {
            ::setenv(name.c_str(), row.variable, 1);
        } else {
            ::unsetenv(name.c_str());
        }
        EXPECT_EQ(PortDevicePath(row.com), row.path);
        ::unsetenv(name.c_str());
    }
}

TEST(PortProblemLocks, ReadsTheHolderFromProcLocks) {
    const struct {
        const char* name;
        const char* locks;  // nullptr: no locks file
        int pid;            // 0: no holder
        const char* program;
    } rows[] = {
        {"flock", "1: FLOCK  ADVISORY  WRITE 1234 @ 0 EOF\n", 1234, "minicom"},
        {"shared flock", "1: FLOCK  ADVISORY  READ  1234 @ 0 EOF\n", 1234, "minicom"},
        {"posix", "1: POSIX  ADVISORY  WRITE 2345 @ 0 EOF\n", 2345, "screen"},
        {"flock before posix",
         "1: POSIX  ADVISORY  WRITE 2345 @ 0 EOF\n2: FLOCK  ADVISORY  WRITE 1234 @ 0 EOF\n", 1234,
         "minicom"},
        {"among other files",
         "1: FLOCK  ADVISORY  WRITE 2345 # 0 EOF\n2: FLOCK  ADVISORY  WRITE 1234 @ 0 EOF\n", 1234,
         "minicom"},
        {"no name", "1: FLOCK  ADVISORY  WRITE 3456 @ 0 EOF\n", 3456, ""},
        {"only a waiter",
         "1: FLOCK  ADVISORY  WRITE 9999 # 0 EOF\n1: -> FLOCK  ADVISORY  WRITE 1234 @ 0 EOF\n", 0,
         nullptr},
        {"another inode", "1: FLOCK  ADVISORY  WRITE 1234 # 0 EOF\n", 0, nullptr},
        {"another file system", "1: FLOCK  ADVISORY  WRITE 1234 % 0 EOF\n", 0, nullptr},
        {"holder out of sight", "1: OFDLCK ADVISORY  WRITE -1 @ 0 EOF\n", 0, nullptr},
        {"garbage", "nonsense\n1: FLOCK  ADVISORY  WRITE 1234 zz:@ 0 EOF\n2: FLOCK\n", 0, nullptr},
        {"no locks file", nullptr, 0, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FakeProc proc;
        if (row.locks != nullptr) {
            proc.Locks(row.locks);
        }
        const auto holder = FindLockHolder(proc.device, proc.root);
        ASSERT_EQ(holder.has_value(), row.pid != 0);
        if (holder) {
            EXPECT_EQ(holder->pid, row.pid);
            EXPECT_EQ(holder->name, row.program);
        }
    }
    FakeProc proc;
    proc.Locks("1: FLOCK  ADVISORY  WRITE 1234 @ 0 EOF\n");
    EXPECT_FALSE(FindLockHolder(proc.root / "absent", proc.root)) << "no device, no holder";
}

// The lock line names the device file's own inode, as the kernel shows it on this machine.
TEST(PortProblemLocks, FindsALockOnThisMachine) {
    SimPort com5(5);
    const fs::path link = fs::temp_directory_path() / ("dravosta-com5-" + std::to_string(getpid()));
    fs::create_symlink(com5->SlavePath(), link);
    ::setenv("TAVRIX_COM5", link.c_str(), 1);
    const std::string self = ReadLine("/proc/self/comm");

    EXPECT_FALSE(FindLockHolder(PortDevicePath(5)));
    ASSERT_NE(OPENCOM("COM5"), 0);
    for (const std::string& path : {PortDevicePath(5), com5->SlavePath()}) {
        SCOPED_TRACE(path);
        const auto holder = FindLockHolder(path);
        ASSERT_TRUE(holder);
        EXPECT_EQ(holder->pid, ::getpid());
        EXPECT_EQ(holder->name, self);
    }
    CLOSECOM();
    EXPECT_FALSE(FindLockHolder(PortDevicePath(5))) << "closing releases the lock";
    fs::remove(link);
}

TEST(PortProblemDescribe, NamesTheProgramThatHoldsThePort) {
    SimPort com2(2);
    const int other = ::open(com2->SlavePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    ASSERT_EQ(OPENCOM("COM2"), 0);
    const int code = LASTERROR(nullptr, 0);
    EXPECT_EQ(DescribeOpenFailure(code, "", PortDevicePath(2)),
              "in use by another program (PID " + std::to_string(::getpid()) + ", " +
                  ReadLine("/proc/self/comm") + ")");
    ::close(other);
}

// Gives the device file a named group other than root's, as root any, else the user's own.
std::optional<std::string> GiveNamedGroup(const fs::path& path) {
    std::vector<gid_t> candidates;
    for (const char* name : {"uucp", "dialout", "tty"}) {
        if (const group* entry = ::getgrnam(name)) {
            candidates.push_back(entry->gr_gid);
        }
    }
    candidates.push_back(::getegid());
    for (const gid_t gid : candidates) {
        const group* entry = ::getgrgid(gid);
        if (gid != 0 && entry != nullptr &&
            ::chown(path.c_str(), static_cast<uid_t>(-1), gid) == 0) {
            return std::string(entry->gr_name);
        }
    }
    return std::nullopt;
}

TEST(PortProblemDescribe, WordsEachFailure) {
    FakeProc proc;
    proc.Locks("1: FLOCK  ADVISORY  WRITE 1234 @ 0 EOF\n");
    FakeProc nameless;
    nameless.Locks("1: FLOCK  ADVISORY  WRITE 3456 @ 0 EOF\n");
    FakeProc unlocked;
    unlocked.Locks("");
    const auto group = GiveNamedGroup(proc.device);
    // A named group that may not read and write the device, as root:tty 0600 or a 0620 pty:
    // joining it would not help.
    const fs::path ownerOnly = proc.root / "ttyS0";
    std::ofstream(ownerOnly).put('\n');
    const auto ownerOnlyGroup = GiveNamedGroup(ownerOnly);
    fs::permissions(proc.device, fs::perms::owner_read | fs::perms::owner_write |
                                     fs::perms::group_read | fs::perms::group_write);
    fs::permissions(ownerOnly, fs::perms::owner_read | fs::perms::owner_write);

    const struct {
        const char* name;
        int code;
        fs::path device, procRoot;
        std::string text;
        std::string library = {};  // LASTERROR's words
    } rows[] = {
        {"missing", ENOENT, proc.device, proc.root, "no such device"},
        {"not a terminal", ENOTTY, proc.device, proc.root, "not a serial port"},
        {"malformed", EINVAL, proc.device, proc.root, "not a port name"},
        {"the device's group", EACCES, proc.device, proc.root,
         "permission denied: add yourself to the group " + group.value_or("dialout")},
        {"a group that may not open it", EACCES, ownerOnly, proc.root, "permission denied"},
        {"root's group", EACCES, "/dev/null", proc.root, "permission denied"},
        {"no device to ask", EACCES, proc.root / "absent", proc.root, "permission denied"},
        {"held", EBUSY, proc.device, proc.root, "in use by another program (PID 1234, minicom)"},
        {"held, no name", EBUSY, nameless.device, nameless.root,
         "in use by another program (PID 3456)"},
        {"held, holder unseen", EBUSY, unlocked.device, unlocked.root, "in use by another program"},
        {"hung up", EIO, proc.device, proc.root, "device disconnected", "Device disconnected"},
        {"other", EISDIR, proc.device, proc.root, "is a directory", "Is a directory"},
        {"other, no words", EISDIR, proc.device, proc.root, "error " + std::to_string(EISDIR)},
    };
    ASSERT_TRUE(group) << "no group to give the device file";
    ASSERT_TRUE(ownerOnlyGroup) << "no group to give the device file";
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(DescribeOpenFailure(row.code, row.library, row.device, row.procRoot), row.text);
    }
}

// The codes this module does not word itself read as LASTERROR words them.
TEST(PortProblemDescribe, OtherCodesReadAsTheLibraryWordsThem) {
    const struct {
        const char* name;
        void (*act)(sim::VirtualInterface&);
    } rows[] = {
        {"opened", [](sim::VirtualInterface&) {}},
        {"hung up",
         [](sim::VirtualInterface& sim) {
             sim.HangUp();
             READBYTE();
         }},
        {"timed out",
         [](sim::VirtualInterface& sim) {
             sim.SetAnswering(false);
             TIMEOUTS(20);
             READBYTE();
         }},
        {"no port",
         [](sim::VirtualInterface&) {
             CLOSECOM();
             READBYTE();
         }},
        {"a folder",
         [](sim::VirtualInterface&) {
             ::setenv("TAVRIX_COM2", "/tmp", 1);
             OPENCOM("COM2");
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SimPort com2(2);
        ASSERT_NE(OPENCOM("COM2"), 0);
        row.act(com2.sim());
        char text[128];
        const int code = LASTERROR(text, sizeof text);
        const std::string words = text;
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
        EXPECT_EQ(DescribeOpenFailure(code, words, com2->SlavePath()), text) << code;
    }
}

}  // namespace
}  // namespace dravosta::test
