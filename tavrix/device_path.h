// SPDX-License-Identifier: LGPL-3.0-or-later
// The device path behind a port name, the one rule that the serial library opens by and that the
// program's messages name: "COMn" is the path in the environment variable TAVRIX_COMn when that
// is set and not empty, otherwise /dev/ttyS<n-1>. Not part of the library's C interface.
#ifndef DRAVOSTA_TAVRIX_DEVICE_PATH_H
#define DRAVOSTA_TAVRIX_DEVICE_PATH_H

#include <cstdlib>
#include <string>

namespace tavrix {

// The path behind COM`port`, for a port of 1 to 99.
inline std::string DevicePath(int port) {
    const std::string variable = "TAVRIX_COM" + std::to_string(port);
    if (const char* path = std::getenv(variable.c_str()); path != nullptr && *path != '\0') {
        return path;
    }
    return "/dev/ttyS" + std::to_string(port - 1);
}

}  // namespace tavrix

#endif
