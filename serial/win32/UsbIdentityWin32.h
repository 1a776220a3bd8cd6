#pragma once

// The USB identity and location of a port device, read from the device tree without opening
// the port. Windows only.

#include <string>

#include "serial/win32/SetupDiWin32.h"

/// The USB facts of a port; all empty when no USB device is found above it.
struct CUsbIdentityWin32 {
    std::string strVendorId;   ///< "1209" (lowercase, as Linux shows it)
    std::string strProductId;  ///< "0002"
    std::string strSerial;     ///< the device's serial number; empty when it has none
    std::string strInterface;  ///< "00" for a function of a composite device; else empty
    /// The USB device's location path ("PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(3)#USB(2)"), else
    /// its place on its hub ("Port_#0003.Hub_#0001"); empty when it has neither.
    std::string strLocation;
};

/// What a device instance id such as "USB\VID_1209&PID_0002&MI_00\6&2C3B1A&0&0000" tells.
struct CInstanceIdParts {
    bool bUsb = false;           ///< the USB bus enumerated it ("USB\..." with VID_ and PID_)
    std::string strVendorId;     ///< "1209" (lowercase)
    std::string strProductId;    ///< "0002"
    std::string strInterface;    ///< "00" of "MI_00": one function of a composite device
    std::string strInstance;     ///< the last part: the serial number, or the system's own
    bool bSerialNumber = false;  ///< the last part is the device's serial number
};

/// Takes an instance id apart; false when it is not "ENUMERATOR\IDS\INSTANCE".
bool ParseInstanceId(const std::string& id, CInstanceIdParts& parts);

/// The identity of the USB device above devnode `node` (a port's): the walk goes up through
/// the parents (CM_Get_Parent) to the first USB node that is a device rather than a function
/// of one, whose instance id gives vendor, product and serial number and whose properties give
/// the location; the function on the way gives the interface number.
CUsbIdentityWin32 ReadUsbIdentity(ISetupDi& api, DEVINST node);
