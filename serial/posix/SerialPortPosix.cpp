#include <poll.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <utility>

#include "serial/SerialPort.h"
#include "serial/posix/PosixIo.h"
#include "serial/posix/PosixTty.h"

namespace {

using std::chrono::milliseconds;

// The write exchange's line: 115200 baud, 8 data bits, no parity, one stop bit, hardware
// flow control as the device had it.
CLineSettings WriterLine() {
    CLineSettings line;
    line.BaudRate = 115200;
    line.ByteSize = 8;
    line.Parity = kNoParity;
    line.StopBits = kOneStopBit;
    line.FlowControl = EFlowControl::AsDevice;
    return line;
}

}  // namespace

CSerialPort::CSerialPort(IPosixIo& io, CPortResolver resolver)
    : m_pIo(&io), m_resolver(std::move(resolver)) {}

CSerialPort::~CSerialPort() {
    Close();
}

int CSerialPort::Open(int port) {
    Close();
    std::string why;
    const std::string path = m_resolver ? m_resolver(port, &why) : std::string();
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
    const CLineSettings line = WriterLine();
    const int fd = OpenTty(*m_pIo, devicePath, line, ETtyReads::Polled, m_error);
    if (fd < 0) {
        return -1;
    }
    m_hComm = fd;
    m_line = line;
    m_timeouts = CCommTimeouts{};
    m_strDevice = devicePath;
    m_nPort = port;
    return 0;
}

int CSerialPort::Read(std::uint8_t* buffer, int length) {
    if (m_hComm < 0 || length < 0 || (buffer == nullptr && length > 0)) {
        return Fail(ESerialError::Other, m_hComm < 0 ? EBADF : EINVAL);
    }
    if (length == 0) {
        return 0;
    }
    const CTimePoint start = m_pIo->Now();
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
    return ReadUntil(buffer, length, deadline, gap, std::nullopt);
}

int CSerialPort::ReadContinue(std::uint8_t* buffer, int length) {
    if (m_hComm < 0 || length < 0 || (buffer == nullptr && length > 0)) {
        return Fail(ESerialError::Other, m_hComm < 0 ? EBADF : EINVAL);
    }
    if (length == 0) {
        return 0;
    }
    // The reply has begun already, so the gap runs from now as if a byte had just come.
    return ReadUntil(buffer, length, std::nullopt, milliseconds(m_timeouts.ReadIntervalTimeout),
                     m_pIo->Now());
}

int CSerialPort::ReadUntil(std::uint8_t* buffer, int length, std::optional<CTimePoint> deadline,
                           std::optional<milliseconds> gap, std::optional<CTimePoint> lastByte) {
    const auto total = static_cast<std::size_t>(length);
    std::size_t got = 0;
    bool polledIn = false;
    for (;;) {
        const ssize_t n = m_pIo->Read(m_hComm, buffer + got, total - got);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
            if (got == total) {
                return length;
            }
            lastByte = m_pIo->Now();
            polledIn = false;
            continue;
        }
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                return Fail(IoErrorFromErrno(errno), errno);
            }
        } else if (polledIn) {
            // Readable yet nothing to read: end of file, the device has hung up.
            return Fail(ESerialError::Gone, EIO);
        }

        std::optional<CTimePoint> limit = deadline;
        if (gap && lastByte) {
            const CTimePoint gapEnd = *lastByte + *gap;
            limit = limit ? std::min(*limit, gapEnd) : gapEnd;
        }
        const CTimePoint now = m_pIo->Now();
        if (limit && now >= *limit) {
            return static_cast<int>(got);
        }
        short revents = 0;
        const int ready =
            m_pIo->Poll(m_hComm, POLLIN, limit ? PollTimeoutMs(now, *limit) : -1, &revents);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            return Fail(IoErrorFromErrno(errno), errno);
        }
        if ((revents & (POLLERR | POLLHUP)) != 0) {
            return Fail(ESerialError::Gone, EIO);
        }
        if ((revents & POLLNVAL) != 0) {
            return Fail(ESerialError::Other, EBADF);
        }
        // Bytes found on a wake-up that came late (this thread was not scheduled in time) are
        // still taken: they may have arrived well within the gap, and leaving them queued
        // would cut a whole reply in two.
        polledIn = (revents & POLLIN) != 0;
    }
}

int CSerialPort::Write(const std::uint8_t* buffer, int length) {
    if (m_hComm < 0 || length < 0 || (buffer == nullptr && length > 0)) {
        return Fail(ESerialError::Other, m_hComm < 0 ? EBADF : EINVAL);
    }
    std::optional<CTimePoint> deadline;
    if (m_timeouts.WriteTotalTimeoutConstant != 0 || m_timeouts.WriteTotalTimeoutMultiplier != 0) {
        const auto total = static_cast<std::int64_t>(m_timeouts.WriteTotalTimeoutConstant) +
                           static_cast<std::int64_t>(m_timeouts.WriteTotalTimeoutMultiplier) *
                               static_cast<std::int64_t>(length);
        deadline = m_pIo->Now() + milliseconds(total);
    }
    return WriteAll(*m_pIo, m_hComm, buffer, length, deadline, m_error, m_strDevice);
}

void CSerialPort::DiscardInput() {
    if (m_hComm < 0) {
        return;
    }
    m_pIo->TcFlush(m_hComm, TCIFLUSH);
    // Bytes the driver was still passing up when the queue was flushed land after it;
    // read them away too. Bounded, so that a device that never stops talking cannot keep
    // us here.
    std::array<std::uint8_t, 256> scratch{};
    for (int round = 0; round < 256; ++round) {
        const ssize_t n = m_pIo->Read(m_hComm, scratch.data(), scratch.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
    }
}

void CSerialPort::Close() {
    CloseTty(*m_pIo, m_hComm);
    m_hComm = -1;
    m_nPort = 0;
    m_strDevice.clear();
}

int CSerialPort::Fail(ESerialError cause, int err) {
    SetSerialError(m_error, cause, err, m_strDevice);
    return -1;
}
