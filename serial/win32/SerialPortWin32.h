#pragma once

// The Windows backends of the port objects, and the port objects on other calls than the real
// ones (tests hand them a fake device with a virtual clock). Windows builds only.

#include "serial/NormalModeLink.h"
#include "serial/SerialPort.h"

class IWin32Comm;

/// A closed CSerialPort on the given calls.
CSerialPort Win32SerialPort(IWin32Comm& comm);

/// A closed CNormalModeLink on the given calls.
CNormalModeLink Win32NormalModeLink(IWin32Comm& comm);
