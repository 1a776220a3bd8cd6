#include <sys/ioctl.h>

#include <cerrno>
#include <optional>
#include <utility>

#include "serial/NormalModeLink.h"
#include "serial/posix/IoPosix.h"
#include "serial/posix/SerialPortPosix.h"
#include "serial/posix/TtyPosix.h"

CNormalModeLink PosixNormalModeLink(IPosixIo& io, CPortNameResolver resolver) {
    return CNormalModeLink(std::make_unique<CNormalModeLinkState>(io, std::move(resolver)));
}

CNormalModeLink::CNormalModeLink(std::unique_ptr<CNormalModeLinkState> state)
    : m_pState(std::move(state)) {}

CNormalModeLink::~CNormalModeLink() {
    Close();
}

bool CNormalModeLink::IsOpen() const {
    return m_pState->m_hComm >= 0;
}

int CNormalModeLink::Open(const std::string& portName) {
    Close();
    std::string path;
    std::string why;
    if (!portName.empty() && portName.front() == '/') {
        path = portName;
    } else if (!portName.empty() && m_pState->m_resolver) {
        path = m_pState->m_resolver(portName, &why);
    }
    if (path.empty()) {
        m_error.eCause = ESerialError::NotFound;
        m_error.strText = why.empty() ? "no device for this port name" : why;
        m_error.strDevice = portName;
        return -1;
    }
    const int fd = OpenTty(m_pState->m_io, path, kNormalModeLine, ETtyReads::AsDevice, m_error);
    if (fd < 0) {
        return -1;
    }
    m_pState->m_hComm = fd;
    m_strDevice = path;
    return 0;
}

int CNormalModeLink::BytesWaiting() {
    const int fd = m_pState->m_hComm;
    if (fd < 0) {
        return FailSerial(m_error, ESerialError::Other, EBADF, m_strDevice);
    }
    int waiting = 0;
    if (m_pState->m_io.Ioctl(fd, FIONREAD, &waiting) < 0) {
        return FailSerial(m_error, IoErrorFromErrno(errno), errno, m_strDevice);
    }
    return waiting;
}

int CNormalModeLink::ReadExactly(std::uint8_t* buffer, int length) {
    const int fd = m_pState->m_hComm;
    if (fd < 0 || length < 0 || (buffer == nullptr && length > 0)) {
        return FailSerial(m_error, ESerialError::Other, fd < 0 ? EBADF : EINVAL, m_strDevice);
    }
    if (length == 0) {
        return 0;
    }
    for (;;) {
        const ssize_t n = m_pState->m_io.Read(fd, buffer, static_cast<std::size_t>(length));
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
        return FailSerial(m_error, IoErrorFromErrno(errno), errno, m_strDevice);
    }
}

int CNormalModeLink::Write(const std::uint8_t* bytes, int length) {
    const int fd = m_pState->m_hComm;
    if (fd < 0 || length < 0 || (bytes == nullptr && length > 0)) {
        return FailSerial(m_error, ESerialError::Other, fd < 0 ? EBADF : EINVAL, m_strDevice);
    }
    return WriteAll(m_pState->m_io, fd, bytes, length, std::nullopt, m_error, m_strDevice);
}

void CNormalModeLink::Close() {
    CloseTty(m_pState->m_io, m_pState->m_hComm);
    m_pState->m_hComm = -1;
    m_strDevice.clear();
}
