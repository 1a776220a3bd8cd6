#pragma once

#include <poll.h>
#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <cstddef>

// Every system call of the POSIX serial backend goes through this seam, so that tests can
// run the time-out logic on a fake clock and inject EINTR, EIO or a hang-up at any call.
// Calls report like the system calls they stand for: -1 with errno set on failure.

/// The system calls and the monotonic clock the POSIX serial backend uses.
class IPosixIo {
  public:
    virtual ~IPosixIo() = default;

    /// open(2) without a mode.
    virtual int Open(const char* path, int flags) = 0;
    /// close(2).
    virtual int Close(int fd) = 0;
    /// read(2).
    virtual ssize_t Read(int fd, void* buffer, std::size_t length) = 0;
    /// write(2).
    virtual ssize_t Write(int fd, const void* buffer, std::size_t length) = 0;
    /// poll(2) on one descriptor; the returned events go to `*revents`.
    virtual int Poll(int fd, short events, int timeoutMs, short* revents) = 0;
    /// ioctl(2) with a pointer argument (nullptr for requests that take none).
    virtual int Ioctl(int fd, unsigned long request, void* arg) = 0;
    /// flock(2).
    virtual int Flock(int fd, int operation) = 0;
    /// tcgetattr(3).
    virtual int TcGetAttr(int fd, termios* settings) = 0;
    /// tcsetattr(3).
    virtual int TcSetAttr(int fd, int when, const termios* settings) = 0;
    /// tcflush(3).
    virtual int TcFlush(int fd, int queue) = 0;
    /// Now on a monotonic clock.
    virtual std::chrono::steady_clock::time_point Now() = 0;
};

/// The real system calls.
IPosixIo& SystemPosixIo();
