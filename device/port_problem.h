// SPDX-License-Identifier: GPL-3.0-or-later
// What stands between the user and a serial port, in the words the status bar and the message
// boxes show: the device behind a port name, the program that holds a port, and the reason an
// open failed, from the code LASTERROR gave. Reads the file system and /proc only; no Qt.
#ifndef DRAVOSTA_DEVICE_PORT_PROBLEM_H
#define DRAVOSTA_DEVICE_PORT_PROBLEM_H

#include <filesystem>
#include <optional>
#include <string>

namespace dravosta {

// The device path behind "COMn" as the serial library resolves it: the environment variable
// TAVRIX_COMn when it is set and not empty, otherwise /dev/ttyS<n-1>. Empty for n outside 1 to
// 99, which are no port names. The serial library opens by the same rule.
std::string PortDevicePath(int com);

// Whether the device behind "COMn" was named (TAVRIX_COMn is set and not empty), rather than
// left to the default /dev/ttyS<n-1>.
bool PortNamed(int com);

struct LockHolder {
    int pid;
    std::string name;  // the program's name from /proc/<pid>/comm, empty when that is unreadable
};

// The process that holds a lock on the device, from procRoot/locks: a line whose
// MAJOR:MINOR:INODE is the device file's own (major and minor of the file system it lies on,
// st_dev, in hex, and its inode number st_ino; symlinks followed), not the device number it
// stands for. An flock() lock, which is what keeps the serial library out, wins over a POSIX
// lock; waiters ("->") and holders this process cannot see (pid 0 or -1) count as none.
// std::nullopt when no such lock is found, or the device or procRoot/locks cannot be read.
std::optional<LockHolder> FindLockHolder(const std::string& devicePath,
                                         const std::filesystem::path& procRoot = "/proc");

// Why opening `devicePath` failed with LASTERROR's `code`, lower-case, for the status bar and
// the message boxes:
//   ENOENT  "no such device"
//   EACCES  "permission denied: add yourself to the group dialout", naming the device's own
//           group, when that group may read and write the device and is not root's; else
//           "permission denied"
//   ENOTTY  "not a serial port"
//   EBUSY   "in use by another program (PID 1234, minicom)", or without the parenthesis when
//           procRoot/locks does not show the holder
//   EINVAL  "not a port name"
//   other   `libraryText`, LASTERROR's text for the code, its first letter lower-cased; "error N"
//           when it is empty
std::string DescribeOpenFailure(int code, const std::string& libraryText,
                                const std::string& devicePath,
                                const std::filesystem::path& procRoot = "/proc");

}  // namespace dravosta

#endif
