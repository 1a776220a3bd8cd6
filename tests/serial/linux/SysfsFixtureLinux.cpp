/*
 * Builds the fake sysfs tree that the port tests read. Each kind of tty first gets its device
 * folders and attribute files, then AddTty puts the tty folder below them and links it into
 * class/tty, where discovery starts. All state is on disk below m_root, so later calls add to or
 * overwrite what earlier ones wrote.
 */
#include "tests/serial/linux/SysfsFixtureLinux.h"

#include <cstdio>
#include <fstream>

namespace corvanel::test {

namespace fs = std::filesystem;

void WriteText(const fs::path& file, const std::string& content) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << content;
}

// An existing link is removed first because create_symlink fails on a taken name. The target need
// not exist: the driver folders are never created, and only the last part of such a link carries
// meaning.
void Link(const fs::path& link, const fs::path& target) {
    fs::create_directories(link.parent_path());
    std::error_code ec;
    fs::remove(link, ec);
    fs::create_symlink(fs::relative(target, link.parent_path()), link);
}

CSysfsFixture::CSysfsFixture(fs::path root) : m_root(std::move(root)) {
    fs::create_directories(m_root / "class" / "tty");
    fs::create_directories(m_root / "devices");
    fs::create_directories(m_root / "bus" / "usb" / "drivers");
}

fs::path CSysfsFixture::UsbDeviceDir(const CUsb& usb) const {
    // As the kernel nests them: "1-1.3.2" hangs on hub "1-1.3" on hub "1-1" on root hub
    // "usb1", and every hub is a USB device with ids of its own.
    const std::string& path = usb.strBusPath;
    // The digits before '-' name the root hub: "1-1.3.2" goes below "usb1".
    fs::path dir = m_root / "devices" / "pci0000:00" / "0000:00:14.0" /
                   ("usb" + path.substr(0, path.find('-')));
    // Each dot ends the name of one hub: "1-1.3.2" yields "1-1", then "1-1.3". A path such as
    // "2-4" has no dot and hangs directly on the root hub.
    for (std::size_t dot = path.find('.'); dot != std::string::npos;
         dot = path.find('.', dot + 1)) {
        dir /= path.substr(0, dot);
        // Ids already there are kept, so a device added earlier at this place is not turned into a
        // hub.
        if (!fs::exists(dir / "idVendor")) {
            WriteText(dir / "idVendor", "05e3\n");
            WriteText(dir / "idProduct", "0608\n");
        }
    }
    return dir / path;
}

fs::path CSysfsFixture::AddInterface(const CUsb& usb, const std::string& driver) {
    const fs::path deviceDir = UsbDeviceDir(usb);
    WriteText(deviceDir / "idVendor", usb.strVendorId + "\n");
    WriteText(deviceDir / "idProduct", usb.strProductId + "\n");
    const std::pair<const char*, const std::string*> strings[] = {
        {"serial", &usb.strSerial},
        {"product", &usb.strProduct},
        {"manufacturer", &usb.strManufacturer}};
    for (const auto& [name, value] : strings) {
        if (!value->empty()) {
            WriteText(deviceDir / name, *value + "\n");
        }
    }
    char number[8];
    // The attribute is two hex digits while the folder name is decimal: interface 10 gives "0a"
    // but ":1.10".
    std::snprintf(number, sizeof number, "%02x", usb.nInterface);
    const fs::path interfaceDir =
        deviceDir / (usb.strBusPath + ":1." + std::to_string(usb.nInterface));
    WriteText(interfaceDir / "bInterfaceNumber", std::string(number) + "\n");
    if (!usb.strInterfaceName.empty()) {
        WriteText(interfaceDir / "interface", usb.strInterfaceName + "\n");
    }
    Link(interfaceDir / "driver", m_root / "bus" / "usb" / "drivers" / driver);
    return interfaceDir;
}

void CSysfsFixture::AddTty(const std::string& kernelName, const fs::path& ttyParent,
                           const fs::path& deviceDir) {
    const fs::path ttyDir = ttyParent / "tty" / kernelName;
    WriteText(ttyDir / "uevent", "MAJOR=166\nMINOR=0\nDEVNAME=" + kernelName + "\n");
    if (!deviceDir.empty()) {
        Link(ttyDir / "device", deviceDir);
    }
    // The class link is how discovery reaches the tty; the folder alone would not be found.
    Link(m_root / "class" / "tty" / kernelName, ttyDir);
}

void CSysfsFixture::AddAcm(const std::string& kernelName, const CUsb& usb) {
    const fs::path interfaceDir = AddInterface(usb, "cdc_acm");
    AddTty(kernelName, interfaceDir, interfaceDir);
}

void CSysfsFixture::AddUsbSerial(const std::string& kernelName, const CUsb& usb, int nPortNumber) {
    const fs::path interfaceDir = AddInterface(usb, "usbserial_generic");
    // The extra folder between interface and tty is what sets an adapter apart from a CDC-ACM
    // port.
    const fs::path portDir = interfaceDir / kernelName;
    WriteText(portDir / "port_number", std::to_string(nPortNumber) + "\n");
    Link(portDir / "driver", m_root / "bus" / "usb-serial" / "drivers" / "usbserial_generic");
    AddTty(kernelName, portDir, portDir);
}

void CSysfsFixture::AddSerialCore(const std::string& kernelName, const std::string& deviceDir,
                                  const std::string& type, const std::string& driver) {
    const fs::path dir = m_root / "devices" / deviceDir;
    fs::create_directories(dir);
    Link(dir / "driver", m_root / "bus" / "platform" / "drivers" / driver);
    AddTty(kernelName, dir, dir);
    // Written after AddTty because the attribute belongs in the tty folder. An empty type leaves
    // it out, as on older kernels.
    if (!type.empty()) {
        WriteText(dir / "tty" / kernelName / "type", type + "\n");
    }
}

void CSysfsFixture::AddVirtual(const std::string& kernelName) {
    // The empty device path makes AddTty skip the device link.
    AddTty(kernelName, m_root / "devices" / "virtual", {});
}

void CSysfsFixture::Remove(const std::string& kernelName) {
    const fs::path classLink = m_root / "class" / "tty" / kernelName;
    // Resolve the link before removing it, as it is the only way from the name to the folder.
    // canonical throws if the tty was never added. The USB device and interface folders stay.
    const fs::path ttyDir = fs::canonical(classLink);
    fs::remove(classLink);
    fs::remove_all(ttyDir);
}

}  // namespace corvanel::test
