#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "serial/SerialError.h"
#include "serial/SerialSettings.h"

class IPosixIo;

// Opening, locking and configuring a serial device, shared by CSerialPort and
// CNormalModeLink so that both take a port the same way and report the same causes.

/// What an open does to the device's read time-outs (VMIN/VTIME).
enum class ETtyReads {
    Polled,    ///< VMIN = VTIME = 0: reads never wait, the caller waits with poll()
    AsDevice,  ///< left as the device had them
};

/// Cause of a failed open, create or lock call from its errno.
ESerialError OpenErrorFromErrno(int err);

/// Cause of a failed read, write or poll from its errno.
ESerialError IoErrorFromErrno(int err);

/// Fills `info` with `cause`, the OS text of `err` and the device.
void SetSerialError(CSerialErrorInfo& info, ESerialError cause, int err, const std::string& device);

/// SetSerialError, then -1: the result of a port operation that failed.
int FailSerial(CSerialErrorInfo& info, ESerialError cause, int err, const std::string& device);

/// Opens `path` exclusively (flock and TIOCEXCL) and sets it to raw binary with `line`.
/// Returns the descriptor, or -1 with `error` filled and nothing held.
int OpenTty(IPosixIo& io, const std::string& path, const CLineSettings& line, ETtyReads reads,
            CSerialErrorInfo& error);

/// Gives up the exclusive use and closes `fd`; does nothing for -1.
void CloseTty(IPosixIo& io, int fd);

/// Writes all `length` bytes, waiting while the driver's queue is full. Returns `length`,
/// or fewer when `deadline` passed first, or -1 with `error` filled on failure.
int WriteAll(IPosixIo& io, int fd, const std::uint8_t* buffer, int length,
             std::optional<std::chrono::steady_clock::time_point> deadline, CSerialErrorInfo& error,
             const std::string& device);

/// Milliseconds for poll() from `now` until `limit`, rounded up so that a wait never ends
/// before its limit; 0 when the limit has passed.
int PollTimeoutMs(std::chrono::steady_clock::time_point now,
                  std::chrono::steady_clock::time_point limit);
