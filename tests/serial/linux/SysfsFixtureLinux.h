#pragma once

#include <filesystem>
#include <string>

namespace corvanel::test {

/// Builds a small sysfs tree under a folder the way the kernel lays it out: devices under
/// devices/, class/tty/<name> as relative symbolic links to them, `device` and `driver` links.
class CSysfsFixture {
  public:
    /// USB device and interface a tty hangs under.
    struct CUsb {
        /// USB device name, also its place in the tree: "1-1.3" is port 3 of the hub on port 1
        /// of bus 1 (the fixture makes the hubs).
        std::string strBusPath = "1-1";
        std::string strVendorId = "1a2b";
        std::string strProductId = "3c4d";
        std::string strSerial;  ///< empty: the device has no serial attribute
        std::string strProduct = "Stage Controller Usb Cdc Port";
        std::string strManufacturer = "Corvanel";
        std::string strInterfaceName;  ///< empty: no interface string
        int nInterface = 0;
    };

    explicit CSysfsFixture(std::filesystem::path root);

    const std::filesystem::path& Root() const { return m_root; }

    /// A CDC-ACM tty: the tty's device is the USB interface itself.
    void AddAcm(const std::string& kernelName, const CUsb& usb);
    /// A USB-serial adapter port: interface / ttyUSBn (port_number) / tty / ttyUSBn.
    void AddUsbSerial(const std::string& kernelName, const CUsb& usb, int nPortNumber = 0);
    /// A serial-core port below `deviceDir` (relative to devices/), with a `type` attribute
    /// unless `type` is empty, and a driver link named `driver`.
    void AddSerialCore(const std::string& kernelName, const std::string& deviceDir,
                       const std::string& type, const std::string& driver);
    /// A tty without a device (virtual console, pty master ...).
    void AddVirtual(const std::string& kernelName);
    /// Takes the tty away (unplugged): its class link and its tty folder go.
    void Remove(const std::string& kernelName);

  private:
    std::filesystem::path UsbDeviceDir(const CUsb& usb) const;
    std::filesystem::path AddInterface(const CUsb& usb, const std::string& driver);
    void AddTty(const std::string& kernelName, const std::filesystem::path& ttyParent,
                const std::filesystem::path& deviceDir);

    std::filesystem::path m_root;
};

/// Writes `content` to `file`, creating its folders.
void WriteText(const std::filesystem::path& file, const std::string& content);

/// A relative symbolic link at `link` to `target`, as sysfs has them.
void Link(const std::filesystem::path& link, const std::filesystem::path& target);

}  // namespace corvanel::test
