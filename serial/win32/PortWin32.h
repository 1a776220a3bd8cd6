#pragma once

// Naming, opening and configuring a COM port, shared by CSerialPort and CNormalModeLink on
// Windows so that both take a port the same way and report the same causes. Windows builds
// only.

#include <windows.h>

#include <cstdint>
#include <string>

#include "serial/SerialBackend.h"
#include "serial/SerialSettings.h"

class IWin32Comm;

/// "\\.\COMn", the device name of COM`port`: the one form that opens COM10 and up as well
/// as COM1 to COM9.
std::string ComDeviceName(int port);

/// The device path of a port name: a name that starts with "\\.\" or "\\?\" as it is, any
/// other ("COM7", a driver's own device name) behind "\\.\".
std::string DevicePathFor(const std::string& name);

/// True for an open handle: neither null nor INVALID_HANDLE_VALUE.
bool IsHandle(HANDLE handle);

/// Cause of a failed CreateFileW from its error code.
ESerialError OpenErrorFromWin32(DWORD code);

/// Cause of a failed GetCommState on a handle just opened: a handle that is no serial port
/// (a file, another device) is told apart from a port that failed.
ESerialError StateErrorFromWin32(DWORD code);

/// Cause of a failed call on an open port (line settings, time-outs, read, write, queue).
ESerialError CommErrorFromWin32(DWORD code);

/// `cause` with the system's text for `code` (none for ERROR_SUCCESS).
CSerialFault Win32Fault(ESerialError cause, DWORD code);

/// The fault of the call on an open port that just failed, from comm.LastError().
CSerialFault CommFault(IWin32Comm& comm);

/// CreateFileW on `path` for reading and writing, share mode 0 (exclusive), OPEN_EXISTING,
/// with `flagsAndAttributes`. The handle, or INVALID_HANDLE_VALUE with `fault` filled.
HANDLE OpenComm(IWin32Comm& comm, const std::string& path, DWORD flagsAndAttributes,
                CSerialFault& fault);

/// For a step of an open that failed after OpenComm: takes the error code (CloseHandle may
/// change it), releases `handle` and fills `fault` with the code's cause. Returns false.
bool ReleaseFailedOpen(IWin32Comm& comm, HANDLE handle, ESerialError (*cause)(DWORD),
                       CSerialFault& fault);

/// A COM port held: the calls and the handle. Its owner releases it with Close.
struct CCommPortWin32 {
    IWin32Comm& m_comm;
    /// Handle of the open port; null when closed.
    HANDLE m_hComm = nullptr;

    /// True while a port is held.
    bool IsOpen() const { return IsHandle(m_hComm); }
    /// Releases the port; harmless when none is held.
    void Close();
    /// One synchronous ReadFile; the count, or -1 with `fault` filled.
    int Read(std::uint8_t* buffer, int length, CSerialFault& fault);
    /// One synchronous WriteFile; the count taken, or -1 with `fault` filled.
    int Write(const std::uint8_t* buffer, int length, CSerialFault& fault);
};

/// Sets the frame fields of `dcb` from `line`: BaudRate, ByteSize, Parity and StopBits. The
/// flow-control fields are the caller's.
void SetLineFields(DCB& dcb, const CLineSettings& line);
