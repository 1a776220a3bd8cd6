/*
 * Builds the port list from two sources: the devices a scan of the sysfs tree finds, numbered by
 * the registry, and the registry's manual entries. Devices are scanned, then numbered, then copied
 * into port records; those without a number go to a list of their own and are named in one error.
 * Manual ports come last. A failed scan or numbering adds to the error text but does not end the
 * work, so ports and an error can be returned together.
 */
#include "serial/linux/PortDiscoveryLinux.h"

#include <algorithm>

namespace {

// A null `error` means the caller does not want the text. Line breaks go between texts, with none
// before the first.
void AddError(std::string* error, const std::string& text) {
    if (error != nullptr) {
        *error += (error->empty() ? "" : "\n") + text;
    }
}

/// "<description> (COMn)": a Linux device has no name of its own that holds a COM number.
std::string EntryOf(const CPortInfo& port) {
    return port.strDescription + " (COM" + std::to_string(port.nCom) + ")";
}

/// Appends the manual entries that lead to a device now, by COM number.
void AddManualPorts(CComRegistry& registry, std::vector<CPortInfo>& ports) {
    std::vector<CComEntry> entries;
    // Damage was reported by the numbering before.
    static_cast<void>(registry.ReadEntries(entries));
    std::sort(entries.begin(), entries.end(),
              [](const CComEntry& a, const CComEntry& b) { return a.nCom < b.nCom; });
    for (const CComEntry& entry : entries) {
        // Entries of the other kinds are left out, as their devices come from the scan and would
        // be listed twice.
        if (entry.key.eKind != EComKind::Manual || !ManualEntryStands(entry)) {
            continue;
        }
        CPortInfo port;
        port.nCom = entry.nCom;
        port.strDevice = entry.key.strId;
        port.strDescription = entry.strDescription.empty() ? "Virtual port" : entry.strDescription;
        // Whatever a program registered, a list entry stays on one line.
        std::replace_if(
            port.strDescription.begin(), port.strDescription.end(),
            [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }, ' ');
        port.bManual = true;
        if (entry.identity) {
            // The owner's word for what its port is (the simulator's own identities).
            port.strVendorId = entry.identity->strVendorId;
            port.strProductId = entry.identity->strProductId;
            port.strSerial = entry.identity->strSerial;
            port.strInterface = entry.identity->strInterface;
            port.strLocation = entry.identity->strLocation;
        }
        // Set last, because EntryOf copies the description, which must have its control characters
        // replaced by then.
        port.strEntry = EntryOf(port);
        ports.push_back(std::move(port));
    }
}

}  // namespace

std::vector<CPortInfo> DiscoverPorts(CComRegistry& registry, std::string* error,
                                     std::vector<CPortInfo>* unnumbered) {
    // Both outputs are emptied first, since the steps below only append and would keep what an
    // earlier call left.
    if (error != nullptr) {
        error->clear();
    }
    if (unnumbered != nullptr) {
        unnumbered->clear();
    }
    std::vector<CPortInfo> ports;
    std::vector<CTtyDevice> devices;
    if (const CStatus scanned = ScanTtyDevices(registry.SysfsRoot(), devices); !scanned) {
        AddError(error, scanned.Text());
    }
    std::vector<int> numbers;
    if (const CStatus numbered = registry.NumberDevices(devices, numbers); !numbered) {
        AddError(error, numbered.Text());
    }
    std::string missing;
    for (std::size_t i = 0; i < devices.size(); ++i) {
        const CTtyDevice& device = devices[i];
        CPortInfo port;
        // Needs one number for each device, in the same order, even after numbering failed; 0
        // means that the device got none.
        port.nCom = numbers[i];
        port.strDevice = device.strDevice;
        port.strDescription = device.strDescription;
        port.strKernelName = device.strKernelName;
        port.strVendorId = device.strVendorId;
        port.strProductId = device.strProductId;
        port.strSerial = device.strSerial;
        port.strInterface = device.strInterface;
        port.strManufacturer = device.strManufacturer;
        port.strLocation = device.strLocation;
        if (port.nCom != 0) {
            port.strEntry = EntryOf(port);
            ports.push_back(std::move(port));
            continue;
        }
        // Must stand before the move below, which may leave port.strDevice empty.
        missing += (missing.empty() ? "" : ", ") + port.strDevice;
        if (unnumbered != nullptr) {
            unnumbered->push_back(std::move(port));
        }
    }
    if (!missing.empty()) {
        AddError(error, "no COM number for " + missing);
    }

    AddManualPorts(registry, ports);
    return ports;
}
