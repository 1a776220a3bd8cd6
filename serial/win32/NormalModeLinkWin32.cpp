#include <climits>
#include <string>
#include <utility>

#include "serial/NormalModeLink.h"
#include "serial/win32/CommWin32.h"
#include "serial/win32/PortWin32.h"
#include "serial/win32/SerialPortWin32.h"

CNormalModeLink Win32NormalModeLink(IWin32Comm& comm) {
    return CNormalModeLink(std::make_unique<CNormalModeLinkState>(comm));
}

CNormalModeLink::CNormalModeLink()
    : CNormalModeLink(std::make_unique<CNormalModeLinkState>(SystemWin32Comm())) {}

CNormalModeLink::CNormalModeLink(std::unique_ptr<CNormalModeLinkState> state)
    : m_pState(std::move(state)) {}

CNormalModeLink::~CNormalModeLink() {
    Close();
}

bool CNormalModeLink::IsOpen() const {
    return IsHandle(m_pState->m_hComm);
}

int CNormalModeLink::Open(const std::string& portName) {
    Close();
    if (portName.empty()) {
        m_error.eCause = ESerialError::NotFound;
        m_error.strText = "no device for this port name";
        m_error.strDevice = portName;
        return -1;
    }
    CNormalModeLinkState& state = *m_pState;
    IWin32Comm& comm = state.m_comm;
    const std::string path = DevicePathFor(portName);
    const HANDLE handle = OpenComm(comm, path, 0, m_error);
    if (!IsHandle(handle)) {
        return -1;
    }
    const auto fail = [&]() {
        const DWORD code = comm.LastError();
        comm.Close(handle);
        return FailSerial(m_error, CommErrorFromWin32(code), code, path);
    };

    // A line built from nothing: 19200 8N1, every flow control off, DTR and RTS off, no
    // special characters. Binary mode is the only one Windows knows, and the field must say so.
    DCB dcb{};
    dcb.DCBlength = sizeof(DCB);
    SetLineFields(dcb, kNormalModeLine);
    dcb.fBinary = TRUE;
    if (!comm.SetState(handle, &dcb)) {
        return fail();
    }
    // Reads take what is queued and never wait, as the dialogue reads only what has come;
    // writes have no time-out.
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    if (!comm.SetTimeouts(handle, &timeouts)) {
        return fail();
    }
    state.m_hComm = handle;
    m_strDevice = path;
    m_error = CSerialErrorInfo{};
    return 0;
}

int CNormalModeLink::BytesWaiting() {
    CNormalModeLinkState& state = *m_pState;
    if (CheckCall(state.m_hComm, nullptr, 0, m_error, m_strDevice) != 0) {
        return -1;
    }
    DWORD errors = 0;
    COMSTAT status{};
    if (!state.m_comm.ClearError(state.m_hComm, &errors, &status)) {
        const DWORD code = state.m_comm.LastError();
        return FailSerial(m_error, CommErrorFromWin32(code), code, m_strDevice);
    }
    return status.cbInQue > static_cast<DWORD>(INT_MAX) ? INT_MAX
                                                        : static_cast<int>(status.cbInQue);
}

int CNormalModeLink::ReadExactly(std::uint8_t* buffer, int length) {
    CNormalModeLinkState& state = *m_pState;
    if (CheckCall(state.m_hComm, buffer, length, m_error, m_strDevice) != 0) {
        return -1;
    }
    if (length == 0) {
        return 0;
    }
    DWORD got = 0;
    if (!state.m_comm.Read(state.m_hComm, buffer, static_cast<DWORD>(length), &got)) {
        const DWORD code = state.m_comm.LastError();
        return FailSerial(m_error, CommErrorFromWin32(code), code, m_strDevice);
    }
    return static_cast<int>(got);
}

int CNormalModeLink::Write(const std::uint8_t* bytes, int length) {
    CNormalModeLinkState& state = *m_pState;
    if (CheckCall(state.m_hComm, bytes, length, m_error, m_strDevice) != 0) {
        return -1;
    }
    if (length == 0) {
        return 0;
    }
    DWORD written = 0;
    if (!state.m_comm.Write(state.m_hComm, bytes, static_cast<DWORD>(length), &written)) {
        const DWORD code = state.m_comm.LastError();
        return FailSerial(m_error, CommErrorFromWin32(code), code, m_strDevice);
    }
    return static_cast<int>(written);
}

void CNormalModeLink::Close() {
    CNormalModeLinkState& state = *m_pState;
    if (IsHandle(state.m_hComm)) {
        state.m_comm.Close(state.m_hComm);
    }
    state.m_hComm = nullptr;
    m_strDevice.clear();
}
