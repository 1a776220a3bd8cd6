#include "serial/linux/SysfsTtyLinux.h"

#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>

#include "app/AsciiText.h"
#include "serial/linux/KernelFileLinux.h"

// How a tty is judged from sysfs:
//  - class/tty/<name>/device missing: a virtual terminal, pty or console; not a port.
//  - class/tty/<name>/type (serial core) reading 0: PORT_UNKNOWN, the kernel reserved the
//    port but found no UART. Without that attribute (older kernels), a device of the
//    serial8250 driver or under a serial8250 placeholder is taken as such a port.
//  - USB: walking up from the tty's device, the first directory with bInterfaceNumber is the
//    interface, the first above it with idVendor the USB device.
// Links are followed by their text alone: sysfs's class and device links are relative and lead
// through real directories, so their targets need no further lookup (a canonical path would
// look up every part of it, dozens of calls per tty at each poll of the port watch).

namespace {

namespace fs = std::filesystem;

/// A sysfs attribute without its trailing line end into `text`; false when it is missing.
bool ReadAttribute(const fs::path& file, std::string& text) {
    if (!ReadKernelFile(file, text)) {
        return false;
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.pop_back();
    }
    return true;
}

/// A sysfs attribute without its trailing line end; empty when it is missing.
std::string ReadAttribute(const fs::path& file) {
    std::string text;
    ReadAttribute(file, text);
    return text;
}

/// Where link `link` leads, by its text; empty when it is no link.
fs::path FollowLink(const fs::path& link) {
    // readlink alone: std::filesystem::read_symlink looks the link up first.
    char text[PATH_MAX];
    const ssize_t length = ::readlink(link.c_str(), text, sizeof text);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof text) {
        return {};
    }
    const fs::path target(std::string(text, static_cast<std::size_t>(length)));
    fs::path path =
        (target.is_absolute() ? target : link.parent_path() / target).lexically_normal();
    // A target that ends in ".." normalises with a trailing separator ("a/b/.." is "a/").
    return path.has_filename() ? path : path.parent_path();
}

std::string LinkName(const fs::path& link) {
    return FollowLink(link).filename().string();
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
    if (ReadKernelFile(ttyDir / "uevent", uevent)) {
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
    std::string type;
    if (ReadAttribute(ttyDir / "type", type)) {
        return type == "0";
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
        if (interfaceDir.empty() && ReadAttribute(dir / "bInterfaceNumber", device.strInterface)) {
            interfaceDir = dir;
        } else if (!interfaceDir.empty() && ReadAttribute(dir / "idVendor", device.strVendorId)) {
            usbDir = dir;
            break;
        }
    }
    if (interfaceDir.empty() || usbDir.empty()) {
        device.strInterface.clear();
        return;
    }
    device.bUsb = true;
    device.strProductId = ReadAttribute(usbDir / "idProduct");
    device.strSerial = ReadAttribute(usbDir / "serial");
    device.strProduct = ReadAttribute(usbDir / "product");
    device.strManufacturer = ReadAttribute(usbDir / "manufacturer");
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

/// The port behind class/tty entry `entry`; false when it is none (a virtual tty, a
/// placeholder without hardware).
bool ReadTty(const fs::path& entry, const fs::path& devicesRoot, CTtyDevice& device) {
    // Older kernels keep the tty's folder itself in class/tty, newer ones a link to it.
    fs::path ttyDir = FollowLink(entry);
    if (ttyDir.empty()) {
        ttyDir = entry;
    }
    // A device without a parent lives under devices/virtual and has no device link: the
    // many virtual consoles are passed without a look.
    if (IsInside(ttyDir, devicesRoot / "virtual")) {
        return false;
    }
    const std::string name = entry.filename().string();
    const fs::path deviceDir = FollowLink(ttyDir / "device");
    std::error_code dirEc;
    if (deviceDir.empty() || !fs::is_directory(deviceDir, dirEc)) {
        return false;  // no device behind it, or one that has gone meanwhile
    }
    device.strKernelName = name;
    device.strDriver = LinkName(deviceDir / "driver");
    if (IsPlaceholder(ttyDir, deviceDir, device.strDriver)) {
        return false;
    }
    device.strDevice = DeviceNode(ttyDir, name);
    ReadUsbIdentity(devicesRoot, deviceDir, device);
    device.strDescription = Describe(device);
    return true;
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

CStatus ScanTtyDevices(const fs::path& sysfsRoot, std::vector<CTtyDevice>& devices) {
    devices.clear();
    const fs::path classDir = sysfsRoot / "class" / "tty";
    std::error_code ec;
    const auto unreadable = [&] {
        return CStatus(CauseOfCode(ec), "cannot read " + classDir.string() + ": " + ec.message());
    };
    fs::directory_iterator it(classDir, ec);
    if (ec) {
        return unreadable();
    }
    const fs::path devicesRoot = (sysfsRoot / "devices").lexically_normal();
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) {
            break;
        }
        CTtyDevice device;
        if (ReadTty(it->path(), devicesRoot, device)) {
            devices.push_back(std::move(device));
        }
    }
    if (ec) {
        devices.clear();
        return unreadable();
    }
    std::sort(devices.begin(), devices.end(), [](const CTtyDevice& a, const CTtyDevice& b) {
        return NaturalLess(a.strKernelName, b.strKernelName);
    });
    return {};
}
