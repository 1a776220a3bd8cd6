#include "serial/posix/SerialPortPosix.h"

#include <poll.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <optional>
#include <utility>

#include "serial/SerialPort.h"
#include "serial/posix/IoPosix.h"
#include "serial/posix/TtyPosix.h"

namespace {

using std::chrono::milliseconds;
using CTimePoint = std::chrono::steady_clock::time_point;

// Reads until `length` bytes have come, `deadline` has passed, or `gap` has passed since
// `lastByte` (once there is one).
int ReadUntil(IPosixIo& io, int fd, std::uint8_t* buffer, int length,
              std::optional<CTimePoint> deadline, std::optional<milliseconds> gap,
              std::optional<CTimePoint> lastByte, CSerialErrorInfo& error,
              const std::string& device) {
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
                return FailSerial(error, IoErrorFromErrno(errno), errno, device);
            }
        } else if (polledIn) {
            // Readable yet nothing to read: end of file, the device has hung up.
            return FailSerial(error, ESerialError::Gone, EIO, device);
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
            return FailSerial(error, IoErrorFromErrno(errno), errno, device);
        }
        if ((revents & (POLLERR | POLLHUP)) != 0) {
            return FailSerial(error, ESerialError::Gone, EIO, device);
        }
        if ((revents & POLLNVAL) != 0) {
            return FailSerial(error, ESerialError::Other, EBADF, device);
        }
        // Bytes found on a wake-up that came late (this thread was not scheduled in time) are
        // still taken: they may have arrived well within the gap, and leaving them queued
        // would cut a whole reply in two.
        polledIn = (revents & POLLIN) != 0;
    }
}

}  // namespace

CSerialPort PosixSerialPort(IPosixIo& io, CPortResolver resolver) {
    return CSerialPort(std::make_unique<CSerialPortState>(io, std::move(resolver)));
}

CSerialPort::CSerialPort(std::unique_ptr<CSerialPortState> state) : m_pState(std::move(state)) {}

CSerialPort::~CSerialPort() {
    Close();
}

bool CSerialPort::IsOpen() const {
    return m_pState->m_hComm >= 0;
}

int CSerialPort::Open(int port) {
    Close();
    std::string why;
    const CPortResolver& resolver = m_pState->m_resolver;
    const std::string path = resolver ? resolver(port, &why) : std::string();
    if (path.empty()) {
        m_error.eCause = ESerialError::NotFound;
        m_error.strText = why.empty() ? "no device for this COM number" : why;
        m_error.strDevice = "COM" + std::to_string(port);
        return -1;
    }
    return Open(path, port);
}

int CSerialPort::Open(const std::string& devicePath, int port) {
    // Reopening an open object must not leak its descriptor (or keep its lock).
    Close();
    const int fd = OpenTty(m_pState->m_io, devicePath, kWriterLine, ETtyReads::Polled, m_error);
    if (fd < 0) {
        return -1;
    }
    m_pState->m_hComm = fd;
    m_line = kWriterLine;
    m_timeouts = kWriterTimeouts;
    m_strDevice = devicePath;
    m_nPort = port;
    return 0;
}

int CSerialPort::Read(std::uint8_t* buffer, int length) {
    const int fd = m_pState->m_hComm;
    if (fd < 0 || length < 0 || (buffer == nullptr && length > 0)) {
        return FailSerial(m_error, ESerialError::Other, fd < 0 ? EBADF : EINVAL, m_strDevice);
    }
    if (length == 0) {
        return 0;
    }
    IPosixIo& io = m_pState->m_io;
    const CTimePoint start = io.Now();
    std::optional<CTimePoint> deadline;
    if (m_timeouts.ReadTotalTimeoutConstant != 0 || m_timeouts.ReadTotalTimeoutMultiplier != 0) {
        // 64-bit: the product overflows 32 bits for long reads.
        const auto total = static_cast<std::int64_t>(m_timeouts.ReadTotalTimeoutConstant) +
                           static_cast<std::int64_t>(m_timeouts.ReadTotalTimeoutMultiplier) *
                               static_cast<std::int64_t>(length);
        deadline = start + milliseconds(total);
    }
    std::optional<milliseconds> gap;
    if (m_timeouts.ReadIntervalTimeout != 0) {
        gap = milliseconds(m_timeouts.ReadIntervalTimeout);
    }
    return ReadUntil(io, fd, buffer, length, deadline, gap, std::nullopt, m_error, m_strDevice);
}

int CSerialPort::ReadContinue(std::uint8_t* buffer, int length) {
    const int fd = m_pState->m_hComm;
    if (fd < 0 || length < 0 || (buffer == nullptr && length > 0)) {
        return FailSerial(m_error, ESerialError::Other, fd < 0 ? EBADF : EINVAL, m_strDevice);
    }
    if (length == 0) {
        return 0;
    }
    IPosixIo& io = m_pState->m_io;
    // The reply has begun already, so the gap runs from now as if a byte had just come.
    return ReadUntil(io, fd, buffer, length, std::nullopt,
                     milliseconds(m_timeouts.ReadIntervalTimeout), io.Now(), m_error, m_strDevice);
}

int CSerialPort::Write(const std::uint8_t* buffer, int length) {
    const int fd = m_pState->m_hComm;
    if (fd < 0 || length < 0 || (buffer == nullptr && length > 0)) {
        return FailSerial(m_error, ESerialError::Other, fd < 0 ? EBADF : EINVAL, m_strDevice);
    }
    IPosixIo& io = m_pState->m_io;
    std::optional<CTimePoint> deadline;
    if (m_timeouts.WriteTotalTimeoutConstant != 0 || m_timeouts.WriteTotalTimeoutMultiplier != 0) {
        const auto total = static_cast<std::int64_t>(m_timeouts.WriteTotalTimeoutConstant) +
                           static_cast<std::int64_t>(m_timeouts.WriteTotalTimeoutMultiplier) *
                               static_cast<std::int64_t>(length);
        deadline = io.Now() + milliseconds(total);
    }
    return WriteAll(io, fd, buffer, length, deadline, m_error, m_strDevice);
}

void CSerialPort::DiscardInput() {
    const int fd = m_pState->m_hComm;
    if (fd < 0) {
        return;
    }
    IPosixIo& io = m_pState->m_io;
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

void CSerialPort::Close() {
    CloseTty(m_pState->m_io, m_pState->m_hComm);
    m_pState->m_hComm = -1;
    m_nPort = 0;
    m_strDevice.clear();
}
