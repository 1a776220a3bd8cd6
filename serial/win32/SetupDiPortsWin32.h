#pragma once

#include <string>
#include <vector>

#include "app/Result.h"
#include "serial/win32/UsbIdentityWin32.h"

/// A port as the device-installation calls show it.
struct CSetupDiPort {
    std::string strEntry;   ///< the port-list entry: "Stage Controller Usb Cdc Port(COM7)"
    CUsbIdentityWin32 usb;  ///< the USB device it belongs to (ReadUsbIdentity)
};

/// The ports of the present devices of every class, in enumeration order: each
/// device's friendly name, else its description, when that text holds "(COM" (capitals, as
/// the system writes it). A device whose description cannot be read is left out, even with a
/// friendly name; a friendly name that cannot be read leaves the description. Each listed
/// device's USB identity is read from the device tree. A buffer that
/// cannot be had ends the walk with the entries found so far. Fails, with no entries, when the
/// device set cannot be had.
CStatus ListComPorts(ISetupDi& api, std::vector<CSetupDiPort>& ports);
