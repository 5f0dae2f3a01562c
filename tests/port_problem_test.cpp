// SPDX-License-Identifier: GPL-3.0-or-later
// Why a port failed, as a reason and in the words a user reads, and the lock holder behind "in
// use", against a fake /proc and the real one.
#include "device/port_problem.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "panel/link_status.h"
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
    EXPECT_EQ(DescribeOpenFailure(code, PortDevicePath(2)),
              PortReason(PortReasonCode::InUseBy, ::getpid(), ReadLine("/proc/self/comm")));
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

    using Code = PortReasonCode;
    const struct {
        const char* name;
        int code;
        fs::path device, procRoot;
        PortReason reason;
        const char* text;
    } rows[] = {
        {"missing", ENOENT, proc.device, proc.root, PortReason(Code::NoSuchDevice),
         "no such device"},
        {"not a terminal", ENOTTY, proc.device, proc.root, PortReason(Code::NotSerialPort),
         "not a serial port"},
        {"malformed", EINVAL, proc.device, proc.root, PortReason(Code::NotPortName),
         "not a port name"},
        {"the device's group", EACCES, proc.device, proc.root,
         PortReason(Code::JoinGroup, 0, group.value_or("dialout")), nullptr},
        {"a group that may not open it", EACCES, ownerOnly, proc.root,
         PortReason(Code::PermissionDenied), "permission denied"},
        {"root's group", EACCES, "/dev/null", proc.root, PortReason(Code::PermissionDenied),
         "permission denied"},
        {"no device to ask", EACCES, proc.root / "absent", proc.root,
         PortReason(Code::PermissionDenied), "permission denied"},
        {"held", EBUSY, proc.device, proc.root, PortReason(Code::InUseBy, 1234, "minicom"),
         "in use by another program (PID 1234, minicom)"},
        {"held, no name", EBUSY, nameless.device, nameless.root, PortReason(Code::InUseBy, 3456),
         "in use by another program (PID 3456)"},
        {"held, holder unseen", EBUSY, unlocked.device, unlocked.root, PortReason(Code::InUse),
         "in use by another program"},
        {"hung up", EIO, proc.device, proc.root, PortReason(Code::SystemError, EIO),
         "input/output error"},
        {"a node without its hardware", ENXIO, proc.device, proc.root,
         PortReason(Code::SystemError, ENXIO), "no such device or address"},
    };
    ASSERT_TRUE(group) << "no group to give the device file";
    ASSERT_TRUE(ownerOnlyGroup) << "no group to give the device file";
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const PortReason reason = DescribeOpenFailure(row.code, row.device, row.procRoot);
        EXPECT_EQ(reason, row.reason);
        const std::string text = row.text != nullptr
                                     ? row.text
                                     : "permission denied: add yourself to the group " + *group;
        EXPECT_EQ(ReasonText(reason).toStdString(), text);
    }
}

// What is no serial port at all is refused by the system's own code, and that code is worded;
// never "error 21".
TEST(PortProblemDescribe, WordsTheSystemsRefusals) {
    const fs::path folder =
        fs::temp_directory_path() / ("dravosta-refusals-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    fs::create_symlink(folder / "loop-b", folder / "loop-a");
    fs::create_symlink(folder / "loop-a", folder / "loop-b");
    const fs::path socketPath = folder / "socket";
    const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(socket, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

    const struct {
        const char* name;
        fs::path path;
        int code;
        const char* text;
    } rows[] = {
        {"a directory", folder, EISDIR, "is a directory"},
        {"a symlink loop", folder / "loop-a", ELOOP, "too many levels of symbolic links"},
        {"a socket", socketPath, ENXIO, "no such device or address"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ::setenv("TAVRIX_COM2", "/nonexistent/dravosta-port", 1);
        EXPECT_EQ(OPENPATH(row.path.c_str(), "COM2:9600,N,8,1"), 0);
        const int code = LASTERROR(nullptr, 0);
        EXPECT_EQ(code, row.code);
        const PortReason reason = DescribeOpenFailure(code, row.path);
        EXPECT_EQ(reason, PortReason(PortReasonCode::SystemError, row.code));
        EXPECT_EQ(ReasonText(reason).toStdString(), row.text);
    }
    ::unsetenv("TAVRIX_COM2");
    ::close(socket);
    fs::remove_all(folder);
}

}  // namespace
}  // namespace dravosta::test
