#pragma once

// What the Windows port objects keep, and the port objects on other calls than the real ones
// (tests hand them a fake device with a virtual clock). Windows builds only.

#include <windows.h>

#include "serial/NormalModeLink.h"
#include "serial/SerialPort.h"

class IWin32Comm;

/// The Windows side of CSerialPort: the handle, and the line settings and time-outs as the
/// driver has them.
class CSerialPortState {
  public:
    explicit CSerialPortState(IWin32Comm& comm) : m_comm(comm) {}

    IWin32Comm& m_comm;
    /// Handle of the open port; null when closed.
    HANDLE m_hComm = nullptr;
    /// Line settings as GetCommState read them and Open changed them.
    DCB m_dcb{};
    /// The time-outs the driver has now: the ordinary ones, or the gap-only ones of
    /// ReadContinue.
    COMMTIMEOUTS m_timeouts{};
};

/// The Windows side of CNormalModeLink: the handle.
class CNormalModeLinkState {
  public:
    explicit CNormalModeLinkState(IWin32Comm& comm) : m_comm(comm) {}

    IWin32Comm& m_comm;
    /// Handle of the open port; null when closed.
    HANDLE m_hComm = nullptr;
};

/// A closed CSerialPort on the given calls.
CSerialPort Win32SerialPort(IWin32Comm& comm);

/// A closed CNormalModeLink on the given calls.
CNormalModeLink Win32NormalModeLink(IWin32Comm& comm);
