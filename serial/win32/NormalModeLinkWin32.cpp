#include <climits>
#include <string>
#include <utility>

#include "serial/NormalModeLink.h"
#include "serial/SerialBackend.h"
#include "serial/win32/CommWin32.h"
#include "serial/win32/PortWin32.h"
#include "serial/win32/SerialPortWin32.h"

namespace {

// CNormalModeLink's system side: the handle of a port whose reads never wait.
class CWin32NormalModeLinkState final : public CNormalModeLinkState {
  public:
    explicit CWin32NormalModeLinkState(IWin32Comm& comm) : m_port{comm} {}

    CResult<std::string> DeviceOfName(const std::string& name) override {
        return DevicePathFor(name);
    }
    bool Open(const std::string& device, const CLineSettings& line, CSerialFault& fault) override;
    bool IsOpen() const override { return m_port.IsOpen(); }
    int BytesWaiting(CSerialFault& fault) override;
    int Read(std::uint8_t* buffer, int length, CSerialFault& fault) override {
        return m_port.Read(buffer, length, fault);
    }
    int Write(const std::uint8_t* bytes, int length, CSerialFault& fault) override {
        return m_port.Write(bytes, length, fault);
    }
    void Close() override { m_port.Close(); }

  private:
    CCommPortWin32 m_port;
};

bool CWin32NormalModeLinkState::Open(const std::string& device, const CLineSettings& line,
                                     CSerialFault& fault) {
    IWin32Comm& comm = m_port.m_comm;
    const HANDLE handle = OpenComm(comm, device, 0, fault);
    if (!IsHandle(handle)) {
        return false;
    }
    // A line built from nothing: 19200 8N1, every flow control off, DTR and RTS off, no
    // special characters. Binary mode is the only one Windows knows, and the field must say so.
    DCB dcb{};
    dcb.DCBlength = sizeof(DCB);
    SetLineFields(dcb, line);
    dcb.fBinary = TRUE;
    if (!comm.SetState(handle, &dcb)) {
        return ReleaseFailedOpen(comm, handle, &CommErrorFromWin32, fault);
    }
    // Reads take what is queued and never wait, as the dialogue reads only what has come;
    // writes have no time-out.
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    if (!comm.SetTimeouts(handle, &timeouts)) {
        return ReleaseFailedOpen(comm, handle, &CommErrorFromWin32, fault);
    }
    m_port.m_hComm = handle;
    return true;
}

int CWin32NormalModeLinkState::BytesWaiting(CSerialFault& fault) {
    DWORD errors = 0;
    COMSTAT status{};
    if (!m_port.m_comm.ClearError(m_port.m_hComm, &errors, &status)) {
        fault = CommFault(m_port.m_comm);
        return -1;
    }
    return status.cbInQue > static_cast<DWORD>(INT_MAX) ? INT_MAX
                                                        : static_cast<int>(status.cbInQue);
}

}  // namespace

CNormalModeLink Win32NormalModeLink(IWin32Comm& comm) {
    return CNormalModeLink(std::make_unique<CWin32NormalModeLinkState>(comm));
}

CNormalModeLink::CNormalModeLink()
    : CNormalModeLink(std::make_unique<CWin32NormalModeLinkState>(SystemWin32Comm())) {}
