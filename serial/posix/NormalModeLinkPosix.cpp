#include <sys/ioctl.h>

#include <cerrno>
#include <optional>
#include <utility>

#include "serial/NormalModeLink.h"
#include "serial/posix/PosixIo.h"
#include "serial/posix/PosixTty.h"

namespace {

// The normal mode's line: 19200 baud 8N1 and no flow control of any kind.
CLineSettings NormalModeLine() {
    CLineSettings line;
    line.BaudRate = 19200;
    line.ByteSize = 8;
    line.Parity = kNoParity;
    line.StopBits = kOneStopBit;
    line.FlowControl = EFlowControl::Off;
    return line;
}

}  // namespace

CNormalModeLink::CNormalModeLink(IPosixIo& io, CPortNameResolver resolver)
    : m_pIo(&io), m_resolver(std::move(resolver)) {}

CNormalModeLink::~CNormalModeLink() {
    Close();
}

int CNormalModeLink::Open(const std::string& portName) {
    Close();
    std::string path;
    std::string why;
    if (!portName.empty() && portName.front() == '/') {
        path = portName;
    } else if (!portName.empty() && m_resolver) {
        path = m_resolver(portName, &why);
    }
    if (path.empty()) {
        m_error.eCause = ESerialError::NotFound;
        m_error.strText = why.empty() ? "no device for this port name" : why;
        m_error.strDevice = portName;
        return -1;
    }
    const int fd = OpenTty(*m_pIo, path, NormalModeLine(), ETtyReads::AsDevice, m_error);
    if (fd < 0) {
        return -1;
    }
    m_hComm = fd;
    m_strDevice = path;
    return 0;
}

int CNormalModeLink::BytesWaiting() {
    if (m_hComm < 0) {
        return Fail(ESerialError::Other, EBADF);
    }
    int waiting = 0;
    if (m_pIo->Ioctl(m_hComm, FIONREAD, &waiting) < 0) {
        return Fail(IoErrorFromErrno(errno), errno);
    }
    return waiting;
}

int CNormalModeLink::ReadExactly(std::uint8_t* buffer, int length) {
    if (m_hComm < 0 || length < 0 || (buffer == nullptr && length > 0)) {
        return Fail(ESerialError::Other, m_hComm < 0 ? EBADF : EINVAL);
    }
    if (length == 0) {
        return 0;
    }
    for (;;) {
        const ssize_t n = m_pIo->Read(m_hComm, buffer, static_cast<std::size_t>(length));
        if (n >= 0) {
            return static_cast<int>(n);
        }
        if (errno == EINTR) {
            continue;
        }
        // The descriptor never blocks: "nothing there" is an empty read, not a failure.
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return 0;
        }
        return Fail(IoErrorFromErrno(errno), errno);
    }
}

int CNormalModeLink::Write(const std::uint8_t* bytes, int length) {
    if (m_hComm < 0 || length < 0 || (bytes == nullptr && length > 0)) {
        return Fail(ESerialError::Other, m_hComm < 0 ? EBADF : EINVAL);
    }
    return WriteAll(*m_pIo, m_hComm, bytes, length, std::nullopt, m_error, m_strDevice);
}

void CNormalModeLink::Close() {
    CloseTty(*m_pIo, m_hComm);
    m_hComm = -1;
    m_strDevice.clear();
}

int CNormalModeLink::Fail(ESerialError cause, int err) {
    SetSerialError(m_error, cause, err, m_strDevice);
    return -1;
}
