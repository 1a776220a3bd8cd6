#pragma once

#include <memory>
#include <string>
#include <vector>

#include "serial/PortResolver.h"

/// A present port as the port lists show it.
struct CPortInfo {
    int nCom = 0;           ///< n of COMn; 0 when the port has none
    std::string strDevice;  ///< what the serial port opens: "/dev/ttyACM0", "\\.\COM7"
    /// The port-list entry: "<description> (COMn)" on Linux, the device's own name on Windows
    /// ("Stage Controller Usb Cdc Port(COM7)"); empty for a port that is not listed.
    std::string strEntry;
    /// For people: the USB product string (else a fallback) or the manual entry's text on
    /// Linux; the entry without its "(COMn)" ending on Windows.
    std::string strDescription;
    std::string strKernelName;    ///< "ttyACM0"; empty for a manual entry and on Windows
    std::string strVendorId;      ///< "1a2b"; empty without USB identity
    std::string strProductId;     ///< "3c4d"
    std::string strSerial;        ///< USB serial number; may be empty
    std::string strInterface;     ///< USB interface number "00"
    std::string strManufacturer;  ///< USB manufacturer string
    /// Where the USB device hangs, the chain of hub ports; it stays the same when the device
    /// comes back in another mode or after a restart, where its identity and COM number
    /// change. Linux: the device's sysfs name ("1-1.3"); Windows: its location path
    /// ("PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(3)#USB(2)"), else its place on its hub
    /// ("Port_#0003.Hub_#0001"); a simulator's entry: what the simulator gives ("sim-4711").
    /// Empty without USB identity.
    std::string strLocation;
    bool bManual = false;  ///< from a manual entry of the Linux COM registry

    /// The text of the port's list entry.
    const std::string& EntryText() const { return strEntry; }
};

/// The ports of this computer under their COM numbers: lists the present ones and turns a COM
/// name or a device into what the serial port opens. Linux has no COM numbers, so there they
/// come from the per-user COM-number registry over sysfs (serial/linux/); Windows gives its
/// own, and its device-installation calls name the ports (serial/win32/). Nothing is cached:
/// every call looks afresh, since ports come and go.
class IPortCatalogue {
  public:
    virtual ~IPortCatalogue() = default;

    /// The present ports in enumeration order. Problems met on the way go to `*error` (when
    /// given; one line each, empty when there were none); the ports found are still given.
    /// Linux lists numbered ports only and puts the others in `*unnumbered` (when given);
    /// Windows lists every device whose name holds "(COM", with nCom 0 and no device for a
    /// name that does not end in a COM number.
    virtual std::vector<CPortInfo> ListPorts(std::string* error,
                                             std::vector<CPortInfo>* unnumbered) = 0;

    /// What the serial port opens for COMn; fails (NotFound when the number names no present
    /// port) if nothing.
    virtual CResult<std::string> ResolvePort(int n) = 0;

    /// The port a device path names, with its COM number; false when it has none. Linux: a
    /// listed port whose device is the same file once links are followed; Windows: the number
    /// of a "\\.\COMn" name.
    virtual bool FindDevice(const std::string& device, CPortInfo& port) = 0;

    /// What the serial port opens for a port name: a device path (IsDevicePath) as it is,
    /// "COMn" in any case through ResolvePort; fails (BadFormat for a name that is neither)
    /// if nothing.
    CResult<std::string> ResolveName(const std::string& name);
};

/// The system's catalogue: the per-user COM registry and /sys (or $CORVANEL_SYSFS_ROOT) on
/// Linux, SetupAPI on Windows.
std::unique_ptr<IPortCatalogue> SystemPortCatalogue();

/// True when a port name is a device path rather than a COM name: any name with a '/' on
/// Linux (absolute or relative, "./ports/update"), a '\' or '/' on Windows ("\\.\COM7").
bool IsDevicePath(const std::string& name);

/// A port name resolved as IPortCatalogue::ResolveName does, COMn through `resolvePort`.
CResult<std::string> ResolvePortName(const std::string& name, const CPortResolver& resolvePort);

/// The COM number of the port a device path names; 0 when it has none.
int ComNumberOfDevice(IPortCatalogue& catalogue, const std::string& device);

/// Puts ports in COM-number order, as people look a port up; ports without a number follow
/// the others. Ports of one number keep their order.
void SortByComNumber(std::vector<CPortInfo>& ports);
