#include "serial/posix/TtyPosix.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

#include "serial/posix/IoPosix.h"

namespace {

constexpr std::array<std::pair<std::uint32_t, speed_t>, 30> kSpeeds{{
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
}};

bool SpeedFor(std::uint32_t baud, speed_t& speed) {
    for (const auto& [rate, code] : kSpeeds) {
        if (rate == baud) {
            speed = code;
            return true;
        }
    }
    return false;
}

tcflag_t SizeFlag(int byteSize) {
    switch (byteSize) {
        case 5:
            return CS5;
        case 6:
            return CS6;
        case 7:
            return CS7;
        default:
            return CS8;
    }
}

// Raw binary at the requested frame. Returns false (errno EINVAL) for a frame the
// terminal layer cannot express.
bool MakeSettings(termios& t, const CLineSettings& line, ETtyReads reads) {
    speed_t speed = B0;
    if (!SpeedFor(line.BaudRate, speed) || line.ByteSize < 5 || line.ByteSize > 8 ||
        (line.Parity != kNoParity && line.Parity != kOddParity && line.Parity != kEvenParity) ||
        (line.StopBits != kOneStopBit && line.StopBits != kTwoStopBits)) {
        errno = EINVAL;
        return false;
    }
    const tcflag_t keptControl = t.c_cflag & (CRTSCTS | HUPCL);
    const cc_t keptMin = t.c_cc[VMIN];
    const cc_t keptTime = t.c_cc[VTIME];

    // cfmakeraw leaves IXOFF and IXANY alone; XON/XOFF in either direction would eat or
    // inject bytes of a binary frame, so they go too.
    cfmakeraw(&t);
    t.c_iflag &= ~static_cast<tcflag_t>(IXOFF | IXANY | INPCK);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS | HUPCL);
    t.c_cflag |= SizeFlag(line.ByteSize) | CLOCAL | CREAD;
    if (line.Parity != kNoParity) {
        t.c_cflag |= PARENB;
        t.c_iflag |= INPCK;
        if (line.Parity == kOddParity) {
            t.c_cflag |= PARODD;
        }
    }
    if (line.StopBits == kTwoStopBits) {
        t.c_cflag |= CSTOPB;
    }
    // Hang-up on close is the device's choice; hardware flow control stays unless the
    // caller wants every flow control off.
    t.c_cflag |= keptControl & HUPCL;
    if (line.FlowControl == EFlowControl::AsDevice) {
        t.c_cflag |= keptControl & CRTSCTS;
    }
    if (reads == ETtyReads::Polled) {
        t.c_cc[VMIN] = 0;
        t.c_cc[VTIME] = 0;
    } else {
        t.c_cc[VMIN] = keptMin;
        t.c_cc[VTIME] = keptTime;
    }
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    return true;
}

}  // namespace

ESerialError OpenErrorFromErrno(int err) {
    switch (err) {
        case ENOENT:
        case ENOTDIR:
            return ESerialError::NotFound;
        // The file is there, but nothing answers behind it: /dev/tty without a controlling
        // terminal, a device node whose driver has no hardware.
        case ENODEV:
        case ENXIO:
            return ESerialError::NoDevice;
        case EACCES:
        case EPERM:
        case EROFS:
            return ESerialError::Permission;
        case EBUSY:
        case EWOULDBLOCK:
            return ESerialError::Busy;
        case EIO:
            return ESerialError::Gone;
        default:
            return ESerialError::Other;
    }
}

ESerialError IoErrorFromErrno(int err) {
    switch (err) {
        case EIO:
        case ENXIO:
        case ENODEV:
        case EPIPE:
            return ESerialError::Gone;
        default:
            return ESerialError::Other;
    }
}

CSerialFault ErrnoFault(ESerialError cause, int err) {
    return CSerialFault{cause, err != 0 ? std::strerror(err) : std::string()};
}

int FailErrno(CSerialFault& fault, ESerialError cause, int err) {
    fault = ErrnoFault(cause, err);
    return -1;
}

CSerialFault CallFault(ECallFault fault) {
    return ErrnoFault(ESerialError::Other, fault == ECallFault::NotOpen ? EBADF : EINVAL);
}

int OpenTty(IPosixIo& io, const std::string& path, const CLineSettings& line, ETtyReads reads,
            CSerialFault& fault) {
    int fd = -1;
    do {
        fd = io.Open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int err = errno;
        return FailErrno(fault, OpenErrorFromErrno(err), err);
    }

    bool exclusive = false;
    const auto fail = [&](ESerialError cause, int err) {
        if (exclusive) {
            io.Ioctl(fd, TIOCNXCL, nullptr);
        }
        io.Close(fd);
        return FailErrno(fault, cause, err);
    };

    // Both locks, because each misses a case: TIOCEXCL does not hold against root and is
    // unknown to some drivers, and flock binds only openers that ask for it. The flock
    // also goes away with the process, however it ends.
    int result = 0;
    do {
        result = io.Flock(fd, LOCK_EX | LOCK_NB);
    } while (result < 0 && errno == EINTR);
    if (result < 0) {
        const int err = errno;
        return fail(err == EWOULDBLOCK ? ESerialError::Busy : OpenErrorFromErrno(err), err);
    }
    if (io.Ioctl(fd, TIOCEXCL, nullptr) == 0) {
        exclusive = true;
    } else if (errno != ENOTTY && errno != EINVAL) {
        const int err = errno;
        return fail(OpenErrorFromErrno(err), err);
    }

    termios settings{};
    if (io.TcGetAttr(fd, &settings) < 0) {
        const int err = errno;
        return fail(err == ENOTTY ? ESerialError::NotSerial : OpenErrorFromErrno(err), err);
    }
    if (!MakeSettings(settings, line, reads)) {
        return fail(ESerialError::Other, errno);
    }
    do {
        result = io.TcSetAttr(fd, TCSANOW, &settings);
    } while (result < 0 && errno == EINTR);
    if (result < 0) {
        const int err = errno;
        return fail(OpenErrorFromErrno(err), err);
    }
    return fd;
}

void CloseTty(IPosixIo& io, int fd) {
    if (fd < 0) {
        return;
    }
    // Failures here change nothing for the caller: the descriptor is gone either way, and
    // a hung-up device refuses the ioctl. close() is not retried: on Linux the descriptor
    // is released even when it reports EINTR.
    io.Ioctl(fd, TIOCNXCL, nullptr);
    io.Close(fd);
}

bool CTtyPosix::Open(const std::string& path, const CLineSettings& line, ETtyReads reads,
                     CSerialFault& fault) {
    m_hComm = OpenTty(m_io, path, line, reads, fault);
    return m_hComm >= 0;
}

void CTtyPosix::Close() {
    CloseTty(m_io, m_hComm);
    m_hComm = -1;
}

int WriteAll(IPosixIo& io, int fd, const std::uint8_t* buffer, int length,
             std::optional<std::chrono::steady_clock::time_point> deadline, CSerialFault& fault) {
    const auto total = static_cast<std::size_t>(length);
    std::size_t done = 0;
    while (done < total) {
        const ssize_t n = io.Write(fd, buffer + done, total - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            const int err = errno;
            return FailErrno(fault, IoErrorFromErrno(err), err);
        }
        // The driver's queue is full: wait until it takes more.
        int timeoutMs = -1;
        if (deadline) {
            timeoutMs = PollTimeoutMs(io.Now(), *deadline);
            if (timeoutMs == 0) {
                break;
            }
        }
        short revents = 0;
        const int ready = io.Poll(fd, POLLOUT, timeoutMs, &revents);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int err = errno;
            return FailErrno(fault, IoErrorFromErrno(err), err);
        }
        if ((revents & (POLLERR | POLLHUP)) != 0) {
            return FailErrno(fault, ESerialError::Gone, EIO);
        }
        if ((revents & POLLNVAL) != 0) {
            return FailErrno(fault, ESerialError::Other, EBADF);
        }
    }
    return static_cast<int>(done);
}

int PollTimeoutMs(std::chrono::steady_clock::time_point now,
                  std::chrono::steady_clock::time_point limit) {
    if (limit <= now) {
        return 0;
    }
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(limit - now).count();
    return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}
