/*
 * Turns a COM number or port name into a device path. ResolveName goes through ResolvePort, which
 * picks the registry entry, and ResolveEntry then finds its device: a manual entry by its own
 * path, any other by comparing its key with the keys of the devices found by a sysfs scan. The
 * registry is loaded again for each number and no result is kept, so an answer holds only for the
 * moment it was given. No lock is taken here, as nothing is written.
 */
#include <set>
#include <system_error>

#include "serial/PortCatalogue.h"
#include "serial/linux/ComRegistryLinux.h"
#include "serial/linux/ComRegistryTextLinux.h"

// Looking a COM number up: the registry's entries over the devices sysfs shows now.

namespace {

void SetWhy(std::string* why, const std::string& text) {
    if (why != nullptr) {
        *why = text;
    }
}

}  // namespace

bool ManualEntryStands(const CComEntry& entry, std::string* why) {
    std::error_code ec;
    // An entry made by hand has no recorded device to compare, so the path's existence is enough.
    // Passing ec makes exists() return false on an error instead of throwing.
    if (!entry.owner) {
        if (!std::filesystem::exists(entry.key.strId, ec)) {
            SetWhy(why, "nothing is there");
            return false;
        }
        return true;
    }
    if (!IsRunning(entry.owner->process)) {
        SetWhy(why, "the program that entered it (process " +
                        std::to_string(entry.owner->process.nPid) + ") has ended");
        return false;
    }
    CDeviceStamp now;
    // An empty target means the path named nothing when the owner was recorded. Such an entry does
    // not stand, even once a device appears there, until RenewOwnedManual records that device.
    if (entry.owner->device.strTarget.empty() || !ReadDeviceStamp(entry.key.strId, now) ||
        !(now == entry.owner->device)) {
        SetWhy(why, "it no longer names the device it was entered for");
        return false;
    }
    return true;
}

// NumberDevices stores these keys and ResolveEntry compares against them, so changing how a key is
// built would leave entries already in the file without a match.
std::vector<CComKey> KeysOf(const std::vector<CTtyDevice>& devices) {
    std::vector<CComKey> keys;
    keys.reserve(devices.size());
    std::set<CComKey> seen;
    for (const CTtyDevice& device : devices) {
        CComKey key;
        if (device.bUsb) {
            key.eKind = device.strSerial.empty() ? EComKind::UsbPath : EComKind::Usb;
            key.strVendorId = device.strVendorId;
            key.strProductId = device.strProductId;
            key.strId = device.strSerial.empty() ? device.strUsbPath : device.strSerial;
            key.strInterface = device.strInterface;
        } else {
            key.eKind = EComKind::Kernel;
            key.strId = device.strKernelName;
        }
        // Two devices with the same ids, interface and serial "SN1" give equal keys. The first
        // keeps Usb "SN1"; the second becomes UsbPath with its own place, such as "1-1.2:1.0".
        // Which one is first depends on the order of `devices`.
        if (!seen.insert(key).second) {
            key.eKind = EComKind::UsbPath;
            key.strId = device.strUsbPath;
            seen.insert(key);
        }
        keys.push_back(std::move(key));
    }
    return keys;
}

CResult<std::string> CComRegistry::ResolveEntry(const CComEntry& entry) const {
    const std::string name = "COM" + std::to_string(entry.nCom);
    if (entry.key.eKind == EComKind::Manual) {
        std::string why;
        if (!ManualEntryStands(entry, &why)) {
            return CStatus(ECause::NotFound,
                           name + " (" + entry.key.strId + ") is not present: " + why);
        }
        return entry.key.strId;
    }
    std::vector<CTtyDevice> devices;
    if (const CStatus scanned = ScanTtyDevices(m_pathSysfsRoot, devices); !scanned) {
        return CStatus(scanned.Cause(), name + " cannot be looked up: " + scanned.Text());
    }
    // Keys are made for the whole scan at once, since a device's key can depend on the ones before
    // it.
    const std::vector<CComKey> keys = KeysOf(devices);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (keys[i] == entry.key) {
            return devices[i].strDevice;
        }
    }
    return CStatus(ECause::NotFound, name + " (" + entry.strDescription + ") is not plugged in");
}

CResult<std::string> CComRegistry::ResolvePort(int n) const {
    const std::string name = "COM" + std::to_string(n);
    if (n <= 0) {
        return CStatus(ECause::BadFormat, name + " is not a port number");
    }
    const CComRegistryText parsed = LoadComRegistry(m_pathFile);
    // A number in doubt is refused outright, as is every number when damage left no entry to
    // search. Otherwise a damaged file still serves its other entries.
    if (parsed.doubtful.count(n) != 0 || (parsed.IsDamaged() && parsed.lines.empty())) {
        const CStatus damaged = DamagedRegistry(m_pathFile, parsed);
        return CStatus(damaged.Cause(), name + " cannot be looked up: " + damaged.Text());
    }
    for (const CComEntry& entry : parsed.Trusted()) {
        if (entry.nCom == n) {
            return ResolveEntry(entry);
        }
    }
    std::string text = "no port has the number " + name;
    // The missing number may have stood on a line that could not be read, so the damage is told
    // along with the failure.
    if (parsed.IsDamaged()) {
        text += "; " + ComRegistryDamage(m_pathFile, parsed);
    }
    return CStatus(ECause::NotFound, text);
}

CResult<std::string> CComRegistry::ResolveName(const std::string& name) const {
    return ResolvePortName(name, [this](int n) { return ResolvePort(n); });
}
