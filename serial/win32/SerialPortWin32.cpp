#include "serial/win32/SerialPortWin32.h"

#include <algorithm>
#include <string>
#include <utility>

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

// Gives the driver `wanted` unless it has them already. 0, or -1 with `error` filled.
int UseTimeouts(CSerialPortState& state, const COMMTIMEOUTS& wanted, CSerialErrorInfo& error,
                const std::string& device) {
    if (SameTimeouts(state.m_timeouts, wanted)) {
        return 0;
    }
    COMMTIMEOUTS timeouts = wanted;
    if (!state.m_comm.SetTimeouts(state.m_hComm, &timeouts)) {
        const DWORD code = state.m_comm.LastError();
        return FailSerial(error, CommErrorFromWin32(code), code, device);
    }
    state.m_timeouts = wanted;
    return 0;
}

}  // namespace

CSerialPort Win32SerialPort(IWin32Comm& comm) {
    return CSerialPort(std::make_unique<CSerialPortState>(comm));
}

CSerialPort::CSerialPort() : CSerialPort(std::make_unique<CSerialPortState>(SystemWin32Comm())) {}

CSerialPort::CSerialPort(std::unique_ptr<CSerialPortState> state) : m_pState(std::move(state)) {}

CSerialPort::~CSerialPort() {
    Close();
}

bool CSerialPort::IsOpen() const {
    return IsHandle(m_pState->m_hComm);
}

int CSerialPort::Open(int port) {
    return Open(ComDeviceName(port), port);
}

int CSerialPort::Open(const std::string& devicePath, int port) {
    // Reopening an open object must not leak its handle (or keep the port from others).
    Close();
    CSerialPortState& state = *m_pState;
    IWin32Comm& comm = state.m_comm;
    const std::string path = DevicePathFor(devicePath);
    const HANDLE handle = OpenComm(comm, path, FILE_ATTRIBUTE_NORMAL, m_error);
    if (!IsHandle(handle)) {
        return -1;
    }
    // A step that fails releases the port before Open returns; the code is taken first, as
    // CloseHandle may change it.
    const auto fail = [&](ESerialError (*cause)(DWORD)) {
        const DWORD code = comm.LastError();
        comm.Close(handle);
        return FailSerial(m_error, cause(code), code, path);
    };

    DCB dcb{};
    dcb.DCBlength = sizeof(DCB);
    if (!comm.GetState(handle, &dcb)) {
        return fail(&StateErrorFromWin32);
    }
    // The frame and the parity-check flag; every other field (binary mode, flow control,
    // XON/XOFF limits, special characters) stays as the driver had it. With no parity the
    // check has nothing to check.
    SetLineFields(dcb, kWriterLine);
    dcb.fParity = TRUE;
    if (!comm.SetState(handle, &dcb)) {
        return fail(&CommErrorFromWin32);
    }
    // All five time-outs are replaced; a driver that cannot even report its own is not
    // trusted with them.
    COMMTIMEOUTS timeouts{};
    if (!comm.GetTimeouts(handle, &timeouts)) {
        return fail(&CommErrorFromWin32);
    }
    timeouts = OrdinaryTimeouts(kWriterTimeouts);
    if (!comm.SetTimeouts(handle, &timeouts)) {
        return fail(&CommErrorFromWin32);
    }

    state.m_hComm = handle;
    state.m_dcb = dcb;
    state.m_timeouts = timeouts;
    m_line = kWriterLine;
    m_timeouts = kWriterTimeouts;
    m_strDevice = path;
    m_nPort = port;
    m_error = CSerialErrorInfo{};
    return 0;
}

int CSerialPort::Read(std::uint8_t* buffer, int length) {
    CSerialPortState& state = *m_pState;
    if (CheckCall(state.m_hComm, buffer, length, m_error, m_strDevice) != 0) {
        return -1;
    }
    if (length == 0) {
        return 0;
    }
    if (UseTimeouts(state, OrdinaryTimeouts(m_timeouts), m_error, m_strDevice) != 0) {
        return -1;
    }
    DWORD got = 0;
    if (!state.m_comm.Read(state.m_hComm, buffer, static_cast<DWORD>(length), &got)) {
        const DWORD code = state.m_comm.LastError();
        return FailSerial(m_error, CommErrorFromWin32(code), code, m_strDevice);
    }
    return static_cast<int>(got);
}

int CSerialPort::ReadContinue(std::uint8_t* buffer, int length) {
    CSerialPortState& state = *m_pState;
    if (CheckCall(state.m_hComm, buffer, length, m_error, m_strDevice) != 0) {
        return -1;
    }
    if (length == 0) {
        return 0;
    }
    if (UseTimeouts(state, GapTimeouts(m_timeouts), m_error, m_strDevice) != 0) {
        return -1;
    }
    // Each read returns with the bytes as soon as some are there, so the next one starts
    // right after them: the gap runs from this call, then from the last byte taken.
    int got = 0;
    while (got < length) {
        DWORD more = 0;
        if (!state.m_comm.Read(state.m_hComm, buffer + got, static_cast<DWORD>(length - got),
                               &more)) {
            const DWORD code = state.m_comm.LastError();
            return FailSerial(m_error, CommErrorFromWin32(code), code, m_strDevice);
        }
        if (more == 0) {
            break;
        }
        got += static_cast<int>(more);
    }
    return got;
}

int CSerialPort::Write(const std::uint8_t* buffer, int length) {
    CSerialPortState& state = *m_pState;
    if (CheckCall(state.m_hComm, buffer, length, m_error, m_strDevice) != 0) {
        return -1;
    }
    if (length == 0) {
        return 0;
    }
    // The write time-outs are the object's, and the read that follows wants the ordinary
    // ones back after a ReadContinue: one change serves both.
    if (UseTimeouts(state, OrdinaryTimeouts(m_timeouts), m_error, m_strDevice) != 0) {
        return -1;
    }
    DWORD written = 0;
    if (!state.m_comm.Write(state.m_hComm, buffer, static_cast<DWORD>(length), &written)) {
        const DWORD code = state.m_comm.LastError();
        return FailSerial(m_error, CommErrorFromWin32(code), code, m_strDevice);
    }
    return static_cast<int>(written);
}

void CSerialPort::DiscardInput() {
    CSerialPortState& state = *m_pState;
    if (IsHandle(state.m_hComm)) {
        state.m_comm.Purge(state.m_hComm, PURGE_RXCLEAR);
    }
}

void CSerialPort::Close() {
    CSerialPortState& state = *m_pState;
    if (IsHandle(state.m_hComm)) {
        state.m_comm.Close(state.m_hComm);
    }
    state.m_hComm = nullptr;
    m_nPort = 0;
    m_strDevice.clear();
}
