#include "serial/posix/SerialPortPosix.h"

#include <poll.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <optional>
#include <utility>

#include "serial/SerialBackend.h"
#include "serial/posix/IoPosix.h"
#include "serial/posix/TtyPosix.h"

namespace {

using std::chrono::milliseconds;
using CTimePoint = std::chrono::steady_clock::time_point;

// Reads until `length` bytes have come, `deadline` has passed, or `gap` has passed since
// `lastByte` (once there is one).
int ReadUntil(IPosixIo& io, int fd, std::uint8_t* buffer, int length,
              std::optional<CTimePoint> deadline, std::optional<milliseconds> gap,
              std::optional<CTimePoint> lastByte, CSerialFault& fault) {
    const auto total = static_cast<std::size_t>(length);
    std::size_t got = 0;
    bool polledIn = false;
    for (;;) {
        const ssize_t n = io.Read(fd, buffer + got, total - got);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
            if (got == total) {
                return length;
            }
            lastByte = io.Now();
            polledIn = false;
            continue;
        }
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                return FailErrno(fault, IoErrorFromErrno(errno), errno);
            }
        } else if (polledIn) {
            // Readable yet nothing to read: end of file, the device has hung up.
            return FailErrno(fault, ESerialError::Gone, EIO);
        }

        std::optional<CTimePoint> limit = deadline;
        if (gap && lastByte) {
            const CTimePoint gapEnd = *lastByte + *gap;
            limit = limit ? std::min(*limit, gapEnd) : gapEnd;
        }
        const CTimePoint now = io.Now();
        if (limit && now >= *limit) {
            return static_cast<int>(got);
        }
        short revents = 0;
        const int ready = io.Poll(fd, POLLIN, limit ? PollTimeoutMs(now, *limit) : -1, &revents);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            return FailErrno(fault, IoErrorFromErrno(errno), errno);
        }
        if ((revents & (POLLERR | POLLHUP)) != 0) {
            return FailErrno(fault, ESerialError::Gone, EIO);
        }
        if ((revents & POLLNVAL) != 0) {
            return FailErrno(fault, ESerialError::Other, EBADF);
        }
        // Bytes found on a wake-up that came late (this thread was not scheduled in time) are
        // still taken: they may have arrived well within the gap, and leaving them queued
        // would cut a whole reply in two.
        polledIn = (revents & POLLIN) != 0;
    }
}

// CSerialPort's system side: a descriptor polled for every read (VMIN = VTIME = 0), the
// time-outs counted on the monotonic clock.
class CPosixSerialPortState final : public CSerialPortState {
  public:
    CPosixSerialPortState(IPosixIo& io, CPortResolver resolver)
        : m_tty{io}, m_resolver(std::move(resolver)) {}

    CResult<std::string> DeviceOfPort(int port) override {
        return m_resolver ? m_resolver(port) : CResult<std::string>(std::string());
    }
    std::string DevicePath(const std::string& path) override { return path; }
    bool Open(const std::string& device, const CLineSettings& line, const CCommTimeouts&,
              CSerialFault& fault) override {
        return m_tty.Open(device, line, ETtyReads::Polled, fault);
    }
    bool IsOpen() const override { return m_tty.IsOpen(); }
    int Read(std::uint8_t* buffer, int length, const CCommTimeouts& timeouts,
             CSerialFault& fault) override;
    int ReadContinue(std::uint8_t* buffer, int length, const CCommTimeouts& timeouts,
                     CSerialFault& fault) override {
        // The reply has begun already, so the gap runs from now as if a byte had just come.
        return ReadUntil(m_tty.m_io, m_tty.m_hComm, buffer, length, std::nullopt,
                         milliseconds(timeouts.ReadIntervalTimeout), m_tty.m_io.Now(), fault);
    }
    int Write(const std::uint8_t* buffer, int length, const CCommTimeouts& timeouts,
              CSerialFault& fault) override;
    void DiscardInput() override;
    void Close() override { m_tty.Close(); }

  private:
    CTtyPosix m_tty;
    CPortResolver m_resolver;
};

int CPosixSerialPortState::Read(std::uint8_t* buffer, int length, const CCommTimeouts& timeouts,
                                CSerialFault& fault) {
    IPosixIo& io = m_tty.m_io;
    const CTimePoint start = io.Now();
    std::optional<CTimePoint> deadline;
    if (const auto total = ReadTotalTimeout(timeouts, length)) {
        deadline = start + *total;
    }
    std::optional<milliseconds> gap;
    if (timeouts.ReadIntervalTimeout != 0) {
        gap = milliseconds(timeouts.ReadIntervalTimeout);
    }
    return ReadUntil(io, m_tty.m_hComm, buffer, length, deadline, gap, std::nullopt, fault);
}

int CPosixSerialPortState::Write(const std::uint8_t* buffer, int length,
                                 const CCommTimeouts& timeouts, CSerialFault& fault) {
    IPosixIo& io = m_tty.m_io;
    std::optional<CTimePoint> deadline;
    if (const auto total = WriteTotalTimeout(timeouts, length)) {
        deadline = io.Now() + *total;
    }
    return WriteAll(io, m_tty.m_hComm, buffer, length, deadline, fault);
}

void CPosixSerialPortState::DiscardInput() {
    IPosixIo& io = m_tty.m_io;
    const int fd = m_tty.m_hComm;
    io.TcFlush(fd, TCIFLUSH);
    // Bytes the driver was still passing up when the queue was flushed land after it;
    // read them away too. Bounded, so that a device that never stops talking cannot keep
    // us here.
    std::array<std::uint8_t, 256> scratch{};
    for (int round = 0; round < 256; ++round) {
        const ssize_t n = io.Read(fd, scratch.data(), scratch.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
    }
}

}  // namespace

std::unique_ptr<CSerialPortState> PosixSerialPortState(IPosixIo& io, CPortResolver resolver) {
    return std::make_unique<CPosixSerialPortState>(io, std::move(resolver));
}

CSerialPort PosixSerialPort(IPosixIo& io, CPortResolver resolver) {
    return CSerialPort(PosixSerialPortState(io, std::move(resolver)));
}
