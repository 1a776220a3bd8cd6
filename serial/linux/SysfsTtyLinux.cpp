#include "serial/linux/SysfsTtyLinux.h"

#include <algorithm>
#include <system_error>

#include "app/AsciiText.h"
#include "app/TextFile.h"

// How a tty is judged from sysfs:
//  - class/tty/<name>/device missing: a virtual terminal, pty or console; not a port.
//  - class/tty/<name>/type (serial core) reading 0: PORT_UNKNOWN, the kernel reserved the
//    port but found no UART. Without that attribute (older kernels), a device of the
//    serial8250 driver or under a serial8250 placeholder is taken as such a port.
//  - USB: walking up from the tty's device, the first directory with bInterfaceNumber is the
//    interface, the first above it with idVendor the USB device.

namespace {

namespace fs = std::filesystem;

/// A sysfs attribute without its trailing line end; empty when it is missing.
std::string ReadAttribute(const fs::path& file) {
    std::string text;
    if (!ReadSmallTextFile(file, text)) {
        return {};
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

bool HasFile(const fs::path& file) {
    std::error_code ec;
    return fs::is_regular_file(file, ec);
}

std::string LinkName(const fs::path& link) {
    std::error_code ec;
    const fs::path target = fs::read_symlink(link, ec);
    return ec ? std::string() : target.filename().string();
}

/// Printable single line: control bytes become blanks, runs of blanks one blank.
std::string OneLine(const std::string& text) {
    std::string line;
    for (char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        const bool blank = byte < 0x20 || byte == 0x7F || c == ' ';
        if (blank) {
            if (!line.empty() && line.back() != ' ') {
                line.push_back(' ');
            }
        } else {
            line.push_back(c);
        }
    }
    if (!line.empty() && line.back() == ' ') {
        line.pop_back();
    }
    return line;
}

std::string DeviceNode(const fs::path& ttyDir, const std::string& kernelName) {
    // uevent's DEVNAME is the node's name under /dev; a '!' in a sysfs name stands for '/'.
    std::string uevent;
    if (ReadSmallTextFile(ttyDir / "uevent", uevent)) {
        const std::string key = "DEVNAME=";
        std::size_t pos = 0;
        while (pos < uevent.size()) {
            std::size_t end = uevent.find('\n', pos);
            if (end == std::string::npos) {
                end = uevent.size();
            }
            if (uevent.compare(pos, key.size(), key) == 0 && end > pos + key.size()) {
                return "/dev/" + uevent.substr(pos + key.size(), end - pos - key.size());
            }
            pos = end + 1;
        }
    }
    std::string name = kernelName;
    std::replace(name.begin(), name.end(), '!', '/');
    return "/dev/" + name;
}

bool IsPlaceholder(const fs::path& ttyDir, const fs::path& deviceDir, const std::string& driver) {
    if (HasFile(ttyDir / "type")) {
        return ReadAttribute(ttyDir / "type") == "0";
    }
    if (driver == "serial8250") {
        return true;
    }
    for (const fs::path& part : deviceDir) {
        if (part.string().rfind("serial8250", 0) == 0) {
            return true;
        }
    }
    return false;
}

/// True when `dir` lies below `root` (not `root` itself).
bool IsInside(const fs::path& dir, const fs::path& root) {
    const auto [r, d] = std::mismatch(root.begin(), root.end(), dir.begin(), dir.end());
    return r == root.end() && d != dir.end();
}

/// Fills the USB fields from the directories above `deviceDir`, staying inside `devicesRoot`.
void ReadUsbIdentity(const fs::path& devicesRoot, const fs::path& deviceDir, CTtyDevice& device) {
    fs::path interfaceDir;
    fs::path usbDir;
    for (fs::path dir = deviceDir; IsInside(dir, devicesRoot); dir = dir.parent_path()) {
        if (interfaceDir.empty() && HasFile(dir / "bInterfaceNumber")) {
            interfaceDir = dir;
        } else if (!interfaceDir.empty() && HasFile(dir / "idVendor")) {
            usbDir = dir;
            break;
        }
    }
    if (interfaceDir.empty() || usbDir.empty()) {
        return;
    }
    device.bUsb = true;
    device.strVendorId = ReadAttribute(usbDir / "idVendor");
    device.strProductId = ReadAttribute(usbDir / "idProduct");
    device.strSerial = ReadAttribute(usbDir / "serial");
    device.strProduct = ReadAttribute(usbDir / "product");
    device.strManufacturer = ReadAttribute(usbDir / "manufacturer");
    device.strInterface = ReadAttribute(interfaceDir / "bInterfaceNumber");
    device.strInterfaceName = ReadAttribute(interfaceDir / "interface");
    device.strUsbPath = interfaceDir.filename().string();
    device.strLocation = usbDir.filename().string();
    std::transform(device.strVendorId.begin(), device.strVendorId.end(), device.strVendorId.begin(),
                   LowerAscii);
    std::transform(device.strProductId.begin(), device.strProductId.end(),
                   device.strProductId.begin(), LowerAscii);
    // Adapters with several ports on one interface tell them apart by port_number.
    if (deviceDir != interfaceDir) {
        const std::string port = ReadAttribute(deviceDir / "port_number");
        if (!port.empty() && port != "0") {
            device.strInterface += "." + port;
        }
    }
}

std::string Describe(const CTtyDevice& device) {
    for (const std::string* text : {&device.strProduct, &device.strInterfaceName}) {
        std::string line = OneLine(*text);
        if (!line.empty()) {
            return line;
        }
    }
    const std::string maker = OneLine(device.strManufacturer);
    if (!maker.empty()) {
        return maker + " serial port";
    }
    return device.bUsb ? "USB serial port" : "Serial port";
}

}  // namespace

bool NaturalLess(const std::string& a, const std::string& b) {
    std::size_t i = 0;
    std::size_t j = 0;
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            std::size_t iEnd = i;
            std::size_t jEnd = j;
            while (iEnd < a.size() && isDigit(a[iEnd])) {
                ++iEnd;
            }
            while (jEnd < b.size() && isDigit(b[jEnd])) {
                ++jEnd;
            }
            // Compare by value without converting: skip leading zeros, then length, then digits.
            std::size_t iSig = i;
            std::size_t jSig = j;
            while (iSig + 1 < iEnd && a[iSig] == '0') {
                ++iSig;
            }
            while (jSig + 1 < jEnd && b[jSig] == '0') {
                ++jSig;
            }
            if (iEnd - iSig != jEnd - jSig) {
                return iEnd - iSig < jEnd - jSig;
            }
            const int order = a.compare(iSig, iEnd - iSig, b, jSig, jEnd - jSig);
            if (order != 0) {
                return order < 0;
            }
            i = iEnd;
            j = jEnd;
            continue;
        }
        if (a[i] != b[j]) {
            return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
        }
        ++i;
        ++j;
    }
    if ((a.size() - i) != (b.size() - j)) {
        return a.size() - i < b.size() - j;
    }
    return a < b;  // equal by value ("tty01" and "tty1"): any fixed order
}

bool ScanTtyDevices(const fs::path& sysfsRoot, std::vector<CTtyDevice>& devices,
                    std::string* error) {
    devices.clear();
    const fs::path classDir = sysfsRoot / "class" / "tty";
    std::error_code ec;
    fs::directory_iterator it(classDir, ec);
    if (ec) {
        if (error != nullptr) {
            *error = "cannot read " + classDir.string() + ": " + ec.message();
        }
        return false;
    }
    const fs::path devicesRoot = fs::weakly_canonical(sysfsRoot / "devices", ec);
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) {
            break;
        }
        const fs::path ttyDir = it->path();
        const std::string name = ttyDir.filename().string();
        std::error_code linkEc;
        const fs::path deviceDir = fs::canonical(ttyDir / "device", linkEc);
        if (linkEc) {
            continue;
        }
        CTtyDevice device;
        device.strKernelName = name;
        device.strDriver = LinkName(deviceDir / "driver");
        if (IsPlaceholder(ttyDir, deviceDir, device.strDriver)) {
            continue;
        }
        device.strDevice = DeviceNode(ttyDir, name);
        ReadUsbIdentity(devicesRoot, deviceDir, device);
        device.strDescription = Describe(device);
        devices.push_back(std::move(device));
    }
    if (ec) {
        if (error != nullptr) {
            *error = "cannot read " + classDir.string() + ": " + ec.message();
        }
        devices.clear();
        return false;
    }
    std::sort(devices.begin(), devices.end(), [](const CTtyDevice& a, const CTtyDevice& b) {
        return NaturalLess(a.strKernelName, b.strKernelName);
    });
    return true;
}
