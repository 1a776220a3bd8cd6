#include "serial/win32/PortWin32.h"

#include "app/win32/WideTextWin32.h"
#include "serial/win32/CommWin32.h"

std::string ComDeviceName(int port) {
    return "\\\\.\\COM" + std::to_string(port);
}

std::string DevicePathFor(const std::string& name) {
    if (name.rfind("\\\\.\\", 0) == 0 || name.rfind("\\\\?\\", 0) == 0) {
        return name;
    }
    return "\\\\.\\" + name;
}

bool IsHandle(HANDLE handle) {
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

ESerialError OpenErrorFromWin32(DWORD code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
            return ESerialError::NotFound;
        // The serial drivers answer an open of a port that is open already with
        // STATUS_ACCESS_DENIED, which reaches us as ERROR_ACCESS_DENIED: COM ports carry no
        // per-user access rights, so "access denied" means another program holds it.
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
            return ESerialError::Busy;
        // The name is there, but the device behind it does not answer (a USB port whose
        // device is going, a driver without hardware).
        case ERROR_GEN_FAILURE:
        case ERROR_NOT_READY:
        case ERROR_DEVICE_NOT_CONNECTED:
        case ERROR_DEV_NOT_EXIST:
            return ESerialError::NoDevice;
        default:
            return ESerialError::Other;
    }
}

ESerialError StateErrorFromWin32(DWORD code) {
    switch (code) {
        // The comm requests reach a driver that knows none of them: Windows says
        // ERROR_INVALID_FUNCTION or ERROR_NOT_SUPPORTED, wine ERROR_INVALID_HANDLE (the
        // handle itself was opened a moment ago, so it is not the handle that is wrong).
        case ERROR_INVALID_FUNCTION:
        case ERROR_NOT_SUPPORTED:
        case ERROR_INVALID_HANDLE:
            return ESerialError::NotSerial;
        default:
            return CommErrorFromWin32(code);
    }
}

ESerialError CommErrorFromWin32(DWORD code) {
    switch (code) {
        // A USB serial port that was unplugged or restarted while open: its driver refuses
        // every request from then on, each driver in its own words (a removal still pending
        // is STATUS_DELETE_PENDING, which reaches us as ERROR_ACCESS_DENIED; requests in
        // flight are cancelled, ERROR_OPERATION_ABORTED, which nothing here does itself).
        case ERROR_BAD_COMMAND:
        case ERROR_DEVICE_REMOVED:
        case ERROR_OPERATION_ABORTED:
        case ERROR_ACCESS_DENIED:
        case ERROR_GEN_FAILURE:
        case ERROR_NOT_READY:
        case ERROR_DEVICE_NOT_CONNECTED:
        case ERROR_DEV_NOT_EXIST:
            return ESerialError::Gone;
        default:
            return ESerialError::Other;
    }
}

CSerialFault Win32Fault(ESerialError cause, DWORD code) {
    return CSerialFault{cause, code != ERROR_SUCCESS ? SystemErrorText(code) : std::string()};
}

CSerialFault CommFault(IWin32Comm& comm) {
    const DWORD code = comm.LastError();
    return Win32Fault(CommErrorFromWin32(code), code);
}

CSerialFault CallFault(ECallFault fault) {
    return Win32Fault(ESerialError::Other, fault == ECallFault::NotOpen ? ERROR_INVALID_HANDLE
                                                                        : ERROR_INVALID_PARAMETER);
}

HANDLE OpenComm(IWin32Comm& comm, const std::string& path, DWORD flagsAndAttributes,
                CSerialFault& fault) {
    const std::wstring name = WideFromUtf8(path);
    const HANDLE handle =
        comm.Open(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING, flagsAndAttributes);
    if (!IsHandle(handle)) {
        const DWORD code = comm.LastError();
        fault = Win32Fault(OpenErrorFromWin32(code), code);
        return INVALID_HANDLE_VALUE;
    }
    return handle;
}

bool ReleaseFailedOpen(IWin32Comm& comm, HANDLE handle, ESerialError (*cause)(DWORD),
                       CSerialFault& fault) {
    const DWORD code = comm.LastError();
    comm.Close(handle);
    fault = Win32Fault(cause(code), code);
    return false;
}

void CCommPortWin32::Close() {
    if (IsHandle(m_hComm)) {
        m_comm.Close(m_hComm);
    }
    m_hComm = nullptr;
}

int CCommPortWin32::Read(std::uint8_t* buffer, int length, CSerialFault& fault) {
    DWORD got = 0;
    if (!m_comm.Read(m_hComm, buffer, static_cast<DWORD>(length), &got)) {
        fault = CommFault(m_comm);
        return -1;
    }
    return static_cast<int>(got);
}

int CCommPortWin32::Write(const std::uint8_t* buffer, int length, CSerialFault& fault) {
    DWORD written = 0;
    if (!m_comm.Write(m_hComm, buffer, static_cast<DWORD>(length), &written)) {
        fault = CommFault(m_comm);
        return -1;
    }
    return static_cast<int>(written);
}

void SetLineFields(DCB& dcb, const CLineSettings& line) {
    dcb.BaudRate = line.BaudRate;
    dcb.ByteSize = static_cast<BYTE>(line.ByteSize);
    switch (line.Parity) {
        case kOddParity:
            dcb.Parity = ODDPARITY;
            break;
        case kEvenParity:
            dcb.Parity = EVENPARITY;
            break;
        default:
            dcb.Parity = NOPARITY;
            break;
    }
    dcb.StopBits = line.StopBits == kTwoStopBits ? TWOSTOPBITS : ONESTOPBIT;
}
