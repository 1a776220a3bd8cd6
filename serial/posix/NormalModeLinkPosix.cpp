#include <sys/ioctl.h>

#include <cerrno>
#include <optional>
#include <utility>

#include "serial/NormalModeLink.h"
#include "serial/SerialBackend.h"
#include "serial/posix/IoPosix.h"
#include "serial/posix/SerialPortPosix.h"
#include "serial/posix/TtyPosix.h"

namespace {

// CNormalModeLink's system side: a descriptor that never blocks, its read time-outs left as
// the device had them.
class CPosixNormalModeLinkState final : public CNormalModeLinkState {
  public:
    CPosixNormalModeLinkState(IPosixIo& io, CPortNameResolver resolver)
        : m_tty{io}, m_resolver(std::move(resolver)) {}

    CResult<std::string> DeviceOfName(const std::string& name) override {
        if (name.front() == '/') {
            return name;
        }
        return m_resolver ? m_resolver(name) : CResult<std::string>(std::string());
    }
    bool Open(const std::string& device, const CLineSettings& line, CSerialFault& fault) override {
        return m_tty.Open(device, line, ETtyReads::AsDevice, fault);
    }
    bool IsOpen() const override { return m_tty.IsOpen(); }
    int BytesWaiting(CSerialFault& fault) override;
    int Read(std::uint8_t* buffer, int length, CSerialFault& fault) override;
    int Write(const std::uint8_t* bytes, int length, CSerialFault& fault) override {
        return WriteAll(m_tty.m_io, m_tty.m_hComm, bytes, length, std::nullopt, fault);
    }
    void Close() override { m_tty.Close(); }

  private:
    CTtyPosix m_tty;
    CPortNameResolver m_resolver;
};

int CPosixNormalModeLinkState::BytesWaiting(CSerialFault& fault) {
    int waiting = 0;
    if (m_tty.m_io.Ioctl(m_tty.m_hComm, FIONREAD, &waiting) < 0) {
        return FailErrno(fault, IoErrorFromErrno(errno), errno);
    }
    return waiting;
}

int CPosixNormalModeLinkState::Read(std::uint8_t* buffer, int length, CSerialFault& fault) {
    for (;;) {
        const ssize_t n = m_tty.m_io.Read(m_tty.m_hComm, buffer, static_cast<std::size_t>(length));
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
        return FailErrno(fault, IoErrorFromErrno(errno), errno);
    }
}

}  // namespace

std::unique_ptr<CNormalModeLinkState> PosixNormalModeLinkState(IPosixIo& io,
                                                               CPortNameResolver resolver) {
    return std::make_unique<CPosixNormalModeLinkState>(io, std::move(resolver));
}

CNormalModeLink PosixNormalModeLink(IPosixIo& io, CPortNameResolver resolver) {
    return CNormalModeLink(PosixNormalModeLinkState(io, std::move(resolver)));
}
