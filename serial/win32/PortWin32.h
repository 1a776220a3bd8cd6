#pragma once

// Naming, opening and configuring a COM port, shared by CSerialPort and CNormalModeLink on
// Windows so that both take a port the same way and report the same causes. Windows builds
// only.

#include <windows.h>

#include <cstdint>
#include <string>

#include "serial/SerialError.h"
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

/// Fills `info` with `cause`, the system's text for `code` and the device.
void SetSerialError(CSerialErrorInfo& info, ESerialError cause, DWORD code,
                    const std::string& device);

/// SetSerialError, then -1: the result of a port operation that failed.
int FailSerial(CSerialErrorInfo& info, ESerialError cause, DWORD code, const std::string& device);

/// -1 for a call on a closed port (`handle` none) or with a bad buffer; 0 when the call may
/// go on.
int CheckCall(HANDLE handle, const std::uint8_t* buffer, int length, CSerialErrorInfo& error,
              const std::string& device);

/// CreateFileW on `path` for reading and writing, share mode 0 (exclusive), OPEN_EXISTING,
/// with `flagsAndAttributes`. The handle, or INVALID_HANDLE_VALUE with `error` filled.
HANDLE OpenComm(IWin32Comm& comm, const std::string& path, DWORD flagsAndAttributes,
                CSerialErrorInfo& error);

/// Sets the frame fields of `dcb` from `line`: BaudRate, ByteSize, Parity and StopBits. The
/// flow-control fields are the caller's.
void SetLineFields(DCB& dcb, const CLineSettings& line);
