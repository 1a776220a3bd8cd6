#include "serial/win32/SerialPortWin32.h"

#include <algorithm>
#include <string>
#include <utility>

#include "serial/SerialBackend.h"
#include "serial/win32/CommWin32.h"
#include "serial/win32/PortWin32.h"

namespace {

// The time-outs of an ordinary read and of every write: the object's, as they stand.
COMMTIMEOUTS OrdinaryTimeouts(const CCommTimeouts& timeouts) {
    COMMTIMEOUTS result{};
    result.ReadIntervalTimeout = timeouts.ReadIntervalTimeout;
    result.ReadTotalTimeoutMultiplier = timeouts.ReadTotalTimeoutMultiplier;
    result.ReadTotalTimeoutConstant = timeouts.ReadTotalTimeoutConstant;
    result.WriteTotalTimeoutMultiplier = timeouts.WriteTotalTimeoutMultiplier;
    result.WriteTotalTimeoutConstant = timeouts.WriteTotalTimeoutConstant;
    return result;
}

// The time-outs of ReadContinue: a read that returns as soon as any byte is there or comes,
// or with none once the gap has passed. ReadIntervalTimeout and ReadTotalTimeoutMultiplier
// MAXDWORD with a constant between 0 and MAXDWORD is the drivers' own way to say that; a gap
// of 0 takes only what is there already (MAXDWORD, 0, 0).
COMMTIMEOUTS GapTimeouts(const CCommTimeouts& timeouts) {
    COMMTIMEOUTS result = OrdinaryTimeouts(timeouts);
    result.ReadIntervalTimeout = MAXDWORD;
    if (timeouts.ReadIntervalTimeout == 0) {
        result.ReadTotalTimeoutMultiplier = 0;
        result.ReadTotalTimeoutConstant = 0;
    } else {
        result.ReadTotalTimeoutMultiplier = MAXDWORD;
        result.ReadTotalTimeoutConstant =
            std::min<DWORD>(timeouts.ReadIntervalTimeout, MAXDWORD - 1);
    }
    return result;
}

bool SameTimeouts(const COMMTIMEOUTS& a, const COMMTIMEOUTS& b) {
    return a.ReadIntervalTimeout == b.ReadIntervalTimeout &&
           a.ReadTotalTimeoutMultiplier == b.ReadTotalTimeoutMultiplier &&
           a.ReadTotalTimeoutConstant == b.ReadTotalTimeoutConstant &&
           a.WriteTotalTimeoutMultiplier == b.WriteTotalTimeoutMultiplier &&
           a.WriteTotalTimeoutConstant == b.WriteTotalTimeoutConstant;
}

// CSerialPort's system side: the handle, and the line settings and time-outs as the driver
// has them.
class CWin32SerialPortState final : public CSerialPortState {
  public:
    explicit CWin32SerialPortState(IWin32Comm& comm) : m_port{comm} {}

    CResult<std::string> DeviceOfPort(int port) override { return ComDeviceName(port); }
    std::string DevicePath(const std::string& path) override { return DevicePathFor(path); }
    bool Open(const std::string& device, const CLineSettings& line, const CCommTimeouts& timeouts,
              CSerialFault& fault) override;
    bool IsOpen() const override { return m_port.IsOpen(); }
    int Read(std::uint8_t* buffer, int length, const CCommTimeouts& timeouts,
             CSerialFault& fault) override {
        return UseTimeouts(OrdinaryTimeouts(timeouts), fault) ? m_port.Read(buffer, length, fault)
                                                              : -1;
    }
    int ReadContinue(std::uint8_t* buffer, int length, const CCommTimeouts& timeouts,
                     CSerialFault& fault) override;
    int Write(const std::uint8_t* buffer, int length, const CCommTimeouts& timeouts,
              CSerialFault& fault) override {
        // The write time-outs are the object's, and the read that follows wants the ordinary
        // ones back after a ReadContinue: one change serves both.
        return UseTimeouts(OrdinaryTimeouts(timeouts), fault) ? m_port.Write(buffer, length, fault)
                                                              : -1;
    }
    void DiscardInput() override { m_port.m_comm.Purge(m_port.m_hComm, PURGE_RXCLEAR); }
    void Close() override { m_port.Close(); }

  private:
    // Gives the driver `wanted` unless it has them already.
    bool UseTimeouts(const COMMTIMEOUTS& wanted, CSerialFault& fault);

    CCommPortWin32 m_port;
    /// Line settings as GetCommState read them and Open changed them.
    DCB m_dcb{};
    /// The time-outs the driver has now: the ordinary ones, or the gap-only ones of
    /// ReadContinue.
    COMMTIMEOUTS m_timeouts{};
};

bool CWin32SerialPortState::Open(const std::string& device, const CLineSettings& line,
                                 const CCommTimeouts& timeouts, CSerialFault& fault) {
    IWin32Comm& comm = m_port.m_comm;
    const HANDLE handle = OpenComm(comm, device, FILE_ATTRIBUTE_NORMAL, fault);
    if (!IsHandle(handle)) {
        return false;
    }
    DCB dcb{};
    dcb.DCBlength = sizeof(DCB);
    if (!comm.GetState(handle, &dcb)) {
        return ReleaseFailedOpen(comm, handle, &StateErrorFromWin32, fault);
    }
    // The frame and the parity-check flag; every other field (binary mode, flow control,
    // XON/XOFF limits, special characters) stays as the driver had it. With no parity the
    // check has nothing to check.
    SetLineFields(dcb, line);
    dcb.fParity = TRUE;
    if (!comm.SetState(handle, &dcb)) {
        return ReleaseFailedOpen(comm, handle, &CommErrorFromWin32, fault);
    }
    // All five time-outs are replaced; a driver that cannot even report its own is not
    // trusted with them.
    COMMTIMEOUTS driver{};
    if (!comm.GetTimeouts(handle, &driver)) {
        return ReleaseFailedOpen(comm, handle, &CommErrorFromWin32, fault);
    }
    driver = OrdinaryTimeouts(timeouts);
    if (!comm.SetTimeouts(handle, &driver)) {
        return ReleaseFailedOpen(comm, handle, &CommErrorFromWin32, fault);
    }
    m_port.m_hComm = handle;
    m_dcb = dcb;
    m_timeouts = driver;
    return true;
}

bool CWin32SerialPortState::UseTimeouts(const COMMTIMEOUTS& wanted, CSerialFault& fault) {
    if (SameTimeouts(m_timeouts, wanted)) {
        return true;
    }
    COMMTIMEOUTS timeouts = wanted;
    if (!m_port.m_comm.SetTimeouts(m_port.m_hComm, &timeouts)) {
        fault = CommFault(m_port.m_comm);
        return false;
    }
    m_timeouts = wanted;
    return true;
}

int CWin32SerialPortState::ReadContinue(std::uint8_t* buffer, int length,
                                        const CCommTimeouts& timeouts, CSerialFault& fault) {
    if (!UseTimeouts(GapTimeouts(timeouts), fault)) {
        return -1;
    }
    // Each read returns with the bytes as soon as some are there, so the next one starts
    // right after them: the gap runs from this call, then from the last byte taken.
    int got = 0;
    while (got < length) {
        const int more = m_port.Read(buffer + got, length - got, fault);
        if (more < 0) {
            return -1;
        }
        if (more == 0) {
            break;
        }
        got += more;
    }
    return got;
}

}  // namespace

CSerialPort Win32SerialPort(IWin32Comm& comm) {
    return CSerialPort(std::make_unique<CWin32SerialPortState>(comm));
}

CSerialPort::CSerialPort()
    : CSerialPort(std::make_unique<CWin32SerialPortState>(SystemWin32Comm())) {}
