// SPDX-License-Identifier: LGPL-3.0-or-later
// libtavrix: the serial-port service of the measurement interface.
//
// A small C library, loaded by name, that owns the one serial port of the program between
// OPENCOM (or OPENPATH) and CLOSECOM. It is built on POSIX termios and poll(); all calls come from
// one thread and block it until they return. With no port open every routine returns at once
// without effect on any line, READBYTE with a negative value. LASTERROR tells why the last open,
// send or read failed.
//
// Port names: "COMn" (n = 1 to 99) is the path in the environment variable TAVRIX_COMn when that
// is set and not empty (a device node, or a symlink to a pseudo-terminal), otherwise
// /dev/ttyS<n-1>. OPENPATH opens a path given by the caller instead. No routine tells the path.
#ifndef DRAVOSTA_TAVRIX_TAVRIX_H
#define DRAVOSTA_TAVRIX_TAVRIX_H

#include <stdint.h>

#if defined(TAVRIX_BUILDING)
#define TAVRIX_API __attribute__((visibility("default")))
#else
#define TAVRIX_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Opens a port. `settings` is "COMn" or "COMn:baud,parity,data,stop", for example
// "COM2:9600,N,8,1"; a bare "COMn" gets 9600 8N1. Parity is one of N, E, O, M, S; data bits 5
// to 8; stop bits 1 or 2; the baud rate one that termios can set.
// Returns the port number n (never 0) when the port is open, and 0 when the text is malformed or
// NULL, or the device is missing, not a terminal, not accessible, or already open in another
// program (the open holds an exclusive advisory lock, flock(), until CLOSECOM); LASTERROR tells
// which. Bytes that arrived before the open are discarded.
// A port that is still open is closed first, whether or not the new open succeeds.
TAVRIX_API int16_t OPENCOM(const char* settings);

// Opens the device at `path` (a device node, or a symlink to one) with `settings` as OPENCOM
// takes them, "COMn" or "COMn:baud,parity,data,stop": their port number is what it returns and
// the name of the port, but the path replaces the one that name stands for, and no environment
// variable is read. A NULL or empty `path` opens the device behind the name as OPENCOM does.
// Fails, succeeds and sets LASTERROR as OPENCOM does.
TAVRIX_API int16_t OPENPATH(const char* path, const char* settings);

// Closes the open port and releases its lock, and sets LASTERROR to 0. Does nothing else when no
// port is open.
TAVRIX_API void CLOSECOM(void);

// Writes the low eight bits of `value` as one byte. Waits at most the time-out for room in the
// output buffer; a byte that cannot be written then, or on a hung-up port, is dropped, and
// LASTERROR says so.
TAVRIX_API void SENDBYTE(int16_t value);

// Returns the next received byte as 0 to 255, or -1 when none arrives within the time-out.
// Returns -1 at once when no port is open, when the device has hung up (unplugged adapter, closed
// pseudo-terminal) and on a read error. Waits in poll(); it never spins. LASTERROR tells a
// time-out from a hang-up.
TAVRIX_API int16_t READBYTE(void);

// Sets the time-out of READBYTE (and of SENDBYTE's wait for room) in milliseconds; negative
// values count as 0, which makes READBYTE return only what has already arrived. The time-out
// is 300 ms until the first call and survives CLOSECOM and OPENCOM.
TAVRIX_API void TIMEOUTS(int16_t milliseconds);

// Resets the library's time base. No routine of the library reads it.
TAVRIX_API void TIMEINIT(void);

// Blocks the calling thread for `milliseconds` (accurate to well under a millisecond) on the
// monotonic clock. Zero, negative and NaN values return at once. Needs no open port.
TAVRIX_API void DELAY(double milliseconds);

// Discards every byte that has been received but not yet read, so that a reply that arrived too
// late for its own command is not taken as the start of the next one.
TAVRIX_API void CLEARINPUT(void);

// Returns an errno-style code for the outcome of the most recent OPENCOM, OPENPATH, SENDBYTE or
// READBYTE; CLOSECOM sets it to 0 and the other routines leave it.
//   0          the call succeeded
//   EINVAL     OPENCOM, OPENPATH: the settings are malformed or NULL
//   ENOENT     OPENCOM, OPENPATH: no such device, also for a symlink that points nowhere
//   EACCES     OPENCOM, OPENPATH: permission denied
//   ENOTTY     OPENCOM, OPENPATH: the path is not a terminal, so not a serial port
//   EBUSY      OPENCOM, OPENPATH: in use by another program (its lock, or its exclusive open)
//   ETIMEDOUT  READBYTE: nothing arrived within the time-out;
//              SENDBYTE: no room in the output buffer within the time-out (nobody reads the line)
//   EIO        READBYTE, SENDBYTE: the device hung up (unplugged adapter, closed pseudo-terminal)
//   EBADF      READBYTE, SENDBYTE: no port is open
//   otherwise  the errno of the system call that failed
// When `text` is not NULL and `size` is positive, it also gets a short English text for the code,
// cut to size - 1 characters and NUL-terminated: for the codes above "No error", "Malformed port
// settings", "No such device", "Permission denied", "Not a serial port", "In use by another
// program", "Timed out", "Device disconnected" and "No port open"; for any other code strerror's.
TAVRIX_API int32_t LASTERROR(char* text, int32_t size);

#ifdef __cplusplus
}
#endif

#endif
