#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "serial/posix/IoPosix.h"
#include "tests/serial/FakeLinkClock.h"

namespace corvanel::test {

/// A serial device on a virtual clock: bytes arrive at scripted times, poll() moves the clock
/// to the next event instead of waiting, and any call can be made to fail with an errno.
class CFakePosixIo final : public IPosixIo {
  public:
    using CMs = std::chrono::milliseconds;

    /// The system calls that can be made to fail.
    enum class ECall { Open, Close, Read, Write, Poll, Flock, TcGetAttr, TcSetAttr, TcFlush };

    /// The descriptor Open hands out.
    static constexpr int kFd = 42;
    /// Polls after which the fake calls the caller stuck in a loop.
    static constexpr std::size_t kMaxPolls = 100000;

    /// `bytes` become readable `atMs` after the start of the clock.
    void Arrive(int atMs, const std::string& bytes) { m_clock.Arrive(atMs, bytes); }
    /// The device hangs up at `atMs`: poll reports POLLHUP, reads return 0.
    void HangUpAt(int atMs);
    /// The next call of `call` fails with `err` (queued: one entry per call; an entry of 0
    /// lets its call through).
    void FailNext(ECall call, int err);
    /// The next ioctl with `request` fails with `err`.
    void FailIoctl(unsigned long request, int err);
    /// The next poll returns at once with exactly these events.
    void PollEventsNext(short revents);

    /// Time since the start of the virtual clock.
    CMs Elapsed() const { return m_clock.Elapsed(); }

    // Inspection.
    std::vector<std::uint8_t> m_written;  ///< bytes taken by Write, in order
    std::vector<int> m_pollTimeouts;      ///< timeout of every poll call
    std::vector<unsigned long> m_ioctls;  ///< every ioctl request, in order
    int m_nOpens = 0;                     ///< successful opens
    int m_nCloses = 0;                    ///< close calls on kFd
    int m_nFlushes = 0;                   ///< tcflush calls
    std::string m_strOpenedPath;          ///< path of the last open call
    int m_nOpenFlags = 0;                 ///< flags of the last open call
    int m_nFlockOp = 0;                   ///< operation of the last flock call
    termios m_termios{};                  ///< what TcGetAttr reports and TcSetAttr stores
    bool m_bTermiosSet = false;           ///< TcSetAttr was called

    // Behaviour.
    int m_nFaultDelayMs = 0;        ///< time a failing poll uses up (at most its time-out)
    int m_nWakeLateMs = 0;          ///< how late a waiting poll returns (a thread not scheduled)
    bool m_bReadEagain = false;     ///< an empty read fails with EAGAIN instead of returning 0
    std::size_t m_nReadChunk = 0;   ///< most bytes one read returns (0: no limit)
    std::size_t m_nWriteChunk = 0;  ///< most bytes one write takes (0: no limit)
    std::size_t m_nWriteRoom = SIZE_MAX;    ///< bytes taken before writes fail with EAGAIN
    std::size_t m_nWriteRefill = SIZE_MAX;  ///< room a poll for POLLOUT gives back (0: stuck)

    int Open(const char* path, int flags) override;
    int Close(int fd) override;
    ssize_t Read(int fd, void* buffer, std::size_t length) override;
    ssize_t Write(int fd, const void* buffer, std::size_t length) override;
    int Poll(int fd, short events, int timeoutMs, short* revents) override;
    int Ioctl(int fd, unsigned long request, void* arg) override;
    int Flock(int fd, int operation) override;
    int TcGetAttr(int fd, termios* settings) override;
    int TcSetAttr(int fd, int when, const termios* settings) override;
    int TcFlush(int fd, int queue) override;
    std::chrono::steady_clock::time_point Now() override { return m_clock.Now(); }

  private:
    bool TakeFault(ECall call);
    bool HungUp() const;
    std::optional<std::chrono::steady_clock::time_point> NextEvent() const;

    CFakeLinkClock m_clock;
    std::optional<std::chrono::steady_clock::time_point> m_hangUp;
    std::map<ECall, std::deque<int>> m_faults;
    std::map<unsigned long, std::deque<int>> m_ioctlFaults;
    std::deque<short> m_pollEvents;
};

}  // namespace corvanel::test
