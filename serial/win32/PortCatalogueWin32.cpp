/*
 * Turns the device entries of the system's enumeration into port records, and maps COM numbers to
 * device names and back. ListPorts reads the number out of the entry text and builds the device
 * name from it, while ResolvePort and FindDevice work on their argument alone.
 */
#include "serial/win32/PortCatalogueWin32.h"

#include "serial/ComName.h"
#include "serial/win32/SetupDiPortsWin32.h"
#include "serial/win32/SetupDiWin32.h"

namespace {

// The device namespace prefix: "COM10" and above open only through it.
constexpr std::string_view kDevicePrefix = "\\\\.\\";

std::string DeviceOf(int n) {
    return std::string(kDevicePrefix) + "COM" + std::to_string(n);
}

/// The entry without its "(COMn)" ending and the blanks before it.
std::string DescriptionOf(const std::string& entry) {
    const std::string_view ending = ComEndingOfEntry(entry);
    if (ending.empty()) {
        return entry;
    }
    // The 2 stands for the parentheses: "Stage Port (COM7)" has 17 characters, 17 - 4 - 2 keeps
    // 11, and the loop then drops the blank.
    std::string description = entry.substr(0, entry.size() - ending.size() - 2);
    while (!description.empty() && description.back() == ' ') {
        description.pop_back();
    }
    return description;
}

}  // namespace

CWinPortCatalogue::CWinPortCatalogue(ISetupDi& api) : m_api(api) {}

std::vector<CPortInfo> CWinPortCatalogue::ListPorts(std::string* error,
                                                    std::vector<CPortInfo>* unnumbered) {
    if (error != nullptr) {
        error->clear();
    }
    if (unnumbered != nullptr) {
        unnumbered->clear();
    }
    std::vector<CSetupDiPort> found;
    // A failed listing does not end the call: whatever reached `found` is still converted and
    // returned.
    if (const CStatus listed = ListComPorts(m_api, found); !listed && error != nullptr) {
        *error = listed.Text();
    }
    std::vector<CPortInfo> ports;
    ports.reserve(found.size());
    for (CSetupDiPort& listed : found) {
        CPortInfo port;
        port.nCom = ComNumberFromEntry(listed.strEntry);
        // An entry without a usable number stays in the list, with no device name set.
        if (port.nCom > 0) {
            port.strDevice = DeviceOf(port.nCom);
        }
        port.strDescription = DescriptionOf(listed.strEntry);
        // Moved only now, because the number and the description are read from this text first.
        port.strEntry = std::move(listed.strEntry);
        port.strVendorId = std::move(listed.usb.strVendorId);
        port.strProductId = std::move(listed.usb.strProductId);
        port.strSerial = std::move(listed.usb.strSerial);
        port.strInterface = std::move(listed.usb.strInterface);
        port.strLocation = std::move(listed.usb.strLocation);
        ports.push_back(std::move(port));
    }
    return ports;
}

CResult<std::string> CWinPortCatalogue::ResolvePort(int n) {
    if (n <= 0) {
        return CStatus(ECause::BadFormat, "COM" + std::to_string(n) + " is not a port number");
    }
    return DeviceOf(n);
}

bool CWinPortCatalogue::FindDevice(const std::string& device, CPortInfo& port) {
    const std::string_view name(device);
    // substr stops at the end of a shorter name, which then simply compares unequal.
    if (name.substr(0, kDevicePrefix.size()) != kDevicePrefix) {
        return false;
    }
    const int n = ComNumberFromName(name.substr(kDevicePrefix.size()));
    if (n == 0) {
        return false;
    }
    // Reached only after both checks, so a false result leaves the caller's record untouched; the
    // reset drops fields from earlier use.
    port = {};
    port.nCom = n;
    port.strDevice = device;
    return true;
}

std::unique_ptr<IPortCatalogue> SystemPortCatalogue() {
    return std::make_unique<CWinPortCatalogue>(SystemSetupDi());
}

// Any slash or backslash counts: "COM7" gives false, "\\.\COM7" true.
bool IsDevicePath(const std::string& name) {
    return name.find_first_of("\\/") != std::string::npos;
}
