#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "serial/SerialBackend.h"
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

/// `cause` with the OS text of `err` (none for 0).
CSerialFault ErrnoFault(ESerialError cause, int err);

/// Sets `fault` to `cause` with the OS text of `err`, then -1: the result of a call that failed.
int FailErrno(CSerialFault& fault, ESerialError cause, int err);

/// Opens `path` exclusively (flock and TIOCEXCL) and sets it to raw binary with `line`.
/// Returns the descriptor, or -1 with `fault` filled and nothing held.
int OpenTty(IPosixIo& io, const std::string& path, const CLineSettings& line, ETtyReads reads,
            CSerialFault& fault);

/// Gives up the exclusive use and closes `fd`; does nothing for -1.
void CloseTty(IPosixIo& io, int fd);

/// A serial device held through OpenTty: the system calls and the descriptor. Its owner
/// gives it up with Close.
struct CTtyPosix {
    IPosixIo& m_io;
    /// Open descriptor; -1 when closed.
    int m_hComm = -1;

    /// OpenTty on `path`; false with `fault` filled and nothing held.
    bool Open(const std::string& path, const CLineSettings& line, ETtyReads reads,
              CSerialFault& fault);
    /// True while a device is held.
    bool IsOpen() const { return m_hComm >= 0; }
    /// CloseTty; harmless when nothing is held.
    void Close();
};

/// Writes all `length` bytes, waiting while the driver's queue is full. Returns `length`,
/// or fewer when `deadline` passed first, or -1 with `fault` filled on failure.
int WriteAll(IPosixIo& io, int fd, const std::uint8_t* buffer, int length,
             std::optional<std::chrono::steady_clock::time_point> deadline, CSerialFault& fault);

/// Milliseconds for poll() from `now` until `limit`, rounded up so that a wait never ends
/// before its limit; 0 when the limit has passed.
int PollTimeoutMs(std::chrono::steady_clock::time_point now,
                  std::chrono::steady_clock::time_point limit);
