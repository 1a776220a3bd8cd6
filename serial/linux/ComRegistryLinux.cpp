#include "serial/linux/ComRegistryLinux.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <system_error>

#include "app/AtomicFile.h"
#include "app/FileLock.h"
#include "app/Settings.h"
#include "app/TextFile.h"
#include "serial/PortCatalogue.h"
#include "serial/linux/ComRegistryMarksLinux.h"
#include "serial/linux/ComRegistryTextLinux.h"

// The registry file (ComPorts.txt beside the settings file) is plain text, one port a line:
//
//   # comment lines and blank lines are kept as they are
//   COM3 usb 1a2b 3c4d "SN1234" 00 "Stage Controller Usb Cdc Port"
//   COM4 usb-path 5e6f 7a8b "1-1.2:1.0" 00 "Generic USB UART"
//   COM5 kernel "ttyS0" "Serial port"
//   COM7 manual "/dev/pts/3" "Virtual stage controller"
//   COM8 manual "/run/user/1000/corvanel-sim/update" "Stage Controller Usb Cdc Port"
//   #@ COM8 owner 4711 123456 "0c5e...-...-9a1f" "/dev/pts/4" 136:4
//   #@ COM8 usb 1209 0001 "" 00 "sim-4711"
//
// A line is COMn, a kind, the key and a description. "usb" keys a USB interface by vendor id,
// product id, serial number and interface number ("00", or "00.1" for the second port of an
// interface with several); "usb-path" does the same for a device without a serial number, by
// the interface's place in the USB tree; "kernel" keys a port without USB identity by its
// kernel name; "manual" ties a number to a device path. Quoted words may hold blanks and the
// escapes \\ \" \xHH. The description is for people; ports are listed by what the device
// reports now.
//
// A manual entry that a program made for itself (the simulator's pseudo-terminals) is followed
// by an owner line: the program's process id, its start time (clock ticks after boot, from
// /proc/PID/stat) and the boot id, then what the path named when the entry was made or last
// renewed: the device's resolved path and number. The entry stands only while that very process
// runs (a process that got the id later has another start time) and the path names that same
// device; otherwise it is not listed and not opened, so a killed program's link never leads to
// the unrelated terminal that takes its pseudo-terminal next. The owner line starts with "#",
// so readers that do not know it keep it as a comment and still read the entry (as a plain
// manual entry); the owner belongs to the entry only on the very next line and with the
// entry's number, so a line left over when such a reader cut its entry is only a comment.
// The owner line may be followed by the USB identity the program gives its port (vendor id,
// product id, serial number, interface) and the port's location, which the port lists then
// show as a real device's; it too is a comment to readers that do not know it.
//
// Each number and each key appear once. A line that cannot be read, a number given twice or
// a port named twice make the file damaged: it is reported and never rewritten, no new numbers
// are given until someone mends it, and the numbers in doubt (those on damaged or repeated
// lines) are not used; every other entry still works, so ports already numbered keep being
// listed and opened. A file that cannot be read at all counts as damaged too.
//
// Changes take an exclusive flock on ComPorts.txt.lock, read the file again, append or cut
// whole lines (so comments and hand edits survive) and replace the file in one step.

namespace {

namespace fs = std::filesystem;

void SetError(std::string* error, const std::string& text) {
    if (error != nullptr) {
        *error = text;
    }
}

/// Reads and parses the registry; a missing file is an empty registry, an unreadable one is
/// damaged.
CComRegistryText Load(const fs::path& file) {
    std::string text;
    std::string why;
    bool missing = false;
    if (!ReadSmallTextFile(file, text, &why, &missing)) {
        CComRegistryText parsed;
        if (!missing) {
            parsed.problems.push_back(why);
            parsed.bUnreadable = true;
        }
        return parsed;
    }
    return ParseComRegistry(std::move(text));
}

std::string DamageText(const fs::path& file, const CComRegistryText& parsed) {
    if (parsed.bUnreadable) {
        return "COM registry unreadable (" + parsed.problems.front() +
               "); no new COM numbers are given until it can be read";
    }
    std::string text = "COM registry " + file.string() + " is damaged (";
    for (std::size_t i = 0; i < parsed.problems.size(); ++i) {
        text += (i > 0 ? "; " : "") + parsed.problems[i];
    }
    return text + "); it is left as it is and gives no new COM numbers until it is mended";
}

/// Appends `line` and a line end to the registry text `text` in place.
void Append(std::string& text, const std::string& line) {
    if (text.empty()) {
        text = ComRegistryHeader();
    } else if (text.back() != '\n') {
        text += "\n";
    }
    text += line;
    text += "\n";
}

/// `text` with the whole of `line` (its owner line too) replaced by `replacement`.
std::string Replaced(const std::string& text, const CComLine& line,
                     const std::string& replacement) {
    return text.substr(0, line.nBegin) + replacement + text.substr(line.nEnd);
}

/// The first manual entry with number `n` in `parsed`, the registry `file`; nullptr (reason in
/// *error) when there is none.
const CComLine* FindManual(const CComRegistryText& parsed, int n, const fs::path& file,
                           std::string* error) {
    for (const CComLine& line : parsed.lines) {
        if (line.entry.nCom == n && line.entry.key.eKind == EComKind::Manual) {
            return &line;
        }
    }
    SetError(error, "COM" + std::to_string(n) + " is not a manual entry of " + file.string());
    return nullptr;
}

/// This process as an owner, with what `devicePath` names now; false when the process cannot
/// be stamped.
bool CurrentOwner(const std::string& devicePath, CComOwner& owner, std::string* error) {
    owner = {};
    if (!ReadProcessStamp(static_cast<int>(::getpid()), owner.process)) {
        SetError(error, "cannot read this program's start time and boot id from /proc");
        return false;
    }
    if (!ReadDeviceStamp(devicePath, owner.device)) {
        owner.device = {};  // the port is not there yet
    }
    return true;
}

}  // namespace

bool ManualEntryStands(const CComEntry& entry, std::string* why) {
    std::error_code ec;
    if (!entry.owner) {
        if (!std::filesystem::exists(entry.key.strId, ec)) {
            SetError(why, "nothing is there");
            return false;
        }
        return true;
    }
    if (!IsRunning(entry.owner->process)) {
        SetError(why, "the program that entered it (process " +
                          std::to_string(entry.owner->process.nPid) + ") has ended");
        return false;
    }
    CDeviceStamp now;
    if (entry.owner->device.strTarget.empty() || !ReadDeviceStamp(entry.key.strId, now) ||
        !(now == entry.owner->device)) {
        SetError(why, "it no longer names the device it was entered for");
        return false;
    }
    return true;
}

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
        if (!seen.insert(key).second) {
            key.eKind = EComKind::UsbPath;
            key.strId = device.strUsbPath;
            seen.insert(key);
        }
        keys.push_back(std::move(key));
    }
    return keys;
}

CComRegistry::CComRegistry(fs::path file, fs::path sysfsRoot)
    : m_pathFile(std::move(file)), m_pathSysfsRoot(std::move(sysfsRoot)) {}

fs::path CComRegistry::DefaultPath() {
    return ConfigDirectory() / "ComPorts.txt";
}

fs::path CComRegistry::DefaultSysfsRoot() {
    const char* root = std::getenv("CORVANEL_SYSFS_ROOT");
    return (root != nullptr && root[0] != '\0') ? fs::path(root) : fs::path("/sys");
}

fs::path CComRegistry::LockPath() const {
    return fs::path(m_pathFile.string() + ".lock");
}

bool CComRegistry::ReadEntries(std::vector<CComEntry>& entries, std::string* error) {
    const CComRegistryText parsed = Load(m_pathFile);
    entries = parsed.Trusted();
    if (parsed.IsDamaged()) {
        SetError(error, DamageText(m_pathFile, parsed));
        return false;
    }
    return true;
}

bool CComRegistry::NumberDevices(const std::vector<CTtyDevice>& devices, std::vector<int>& numbers,
                                 std::string* error) {
    const std::vector<CComKey> keys = KeysOf(devices);
    const auto fill = [&](const CComRegistryText& parsed) {
        numbers = KnownNumbers(parsed, keys);
        return std::find(numbers.begin(), numbers.end(), 0) == numbers.end();
    };
    CComRegistryText parsed = Load(m_pathFile);
    if (fill(parsed) && !parsed.IsDamaged()) {
        return true;  // nothing new: no lock, no write
    }
    if (parsed.IsDamaged()) {
        SetError(error, DamageText(m_pathFile, parsed));
        return false;
    }

    CFileLock lock;
    std::string why;
    if (!lock.Lock(LockPath(), &why)) {
        SetError(error, "cannot record new COM numbers: " + why);
        return false;
    }
    // Another program may have numbered the same devices since the first look.
    parsed = Load(m_pathFile);
    const bool all = fill(parsed);
    if (parsed.IsDamaged()) {
        SetError(error, DamageText(m_pathFile, parsed));
        return false;
    }
    if (all) {
        return true;
    }
    std::string text = std::move(parsed.strText);
    CFreeNumbers freeNumbers(parsed);
    std::vector<std::size_t> fresh;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (numbers[i] != 0) {
            continue;
        }
        numbers[i] = freeNumbers.Next();
        fresh.push_back(i);
        Append(text, FormatComEntry({numbers[i], keys[i], devices[i].strDescription, {}, {}}));
    }
    if (!WriteFileAtomically(m_pathFile, text, &why)) {
        for (std::size_t i : fresh) {
            numbers[i] = 0;
        }
        SetError(error, "cannot record new COM numbers: " + why);
        return false;
    }
    return true;
}

int CComRegistry::AddManual(const std::string& devicePath, const std::string& description,
                            std::string* error) {
    return AddManualEntry(devicePath, description, false, std::nullopt, error);
}

int CComRegistry::AddOwnedManual(const std::string& devicePath, const std::string& description,
                                 std::string* error) {
    return AddManualEntry(devicePath, description, true, std::nullopt, error);
}

int CComRegistry::AddOwnedManual(const std::string& devicePath, const std::string& description,
                                 const CComIdentity& identity, std::string* error) {
    return AddManualEntry(devicePath, description, true, identity, error);
}

int CComRegistry::AddManualEntry(const std::string& devicePath, const std::string& description,
                                 bool bOwned, const std::optional<CComIdentity>& identity,
                                 std::string* error) {
    if (devicePath.empty() || devicePath[0] != '/') {
        SetError(error,
                 "a manual COM entry needs an absolute device path, not '" + devicePath + "'");
        return -1;
    }
    CComEntry entry;
    entry.key.eKind = EComKind::Manual;
    entry.key.strId = devicePath;
    entry.strDescription = description;
    entry.identity = identity;
    if (identity && !CheckComIdentity(*identity, error)) {
        return -1;
    }
    if (bOwned && !CurrentOwner(devicePath, entry.owner.emplace(), error)) {
        return -1;
    }
    const bool edited = Edit(
        [&](const CComRegistryText& parsed, std::string& text) {
            for (const CComLine& line : parsed.lines) {
                if (line.entry.key == entry.key) {
                    // A path registered before (left behind by a program that ended abruptly)
                    // keeps its number.
                    entry.nCom = line.entry.nCom;
                    if (line.entry.strDescription != description ||
                        !(line.entry.owner == entry.owner) ||
                        !(line.entry.identity == entry.identity)) {
                        text = Replaced(parsed.strText, line, FormatComEntry(entry) + "\n");
                    }
                    return true;
                }
            }
            entry.nCom = parsed.LowestFree();
            Append(text, FormatComEntry(entry));
            return true;
        },
        error);
    return edited ? entry.nCom : -1;
}

bool CComRegistry::RenewOwnedManual(int n, std::string* error) {
    return Edit(
        [&](const CComRegistryText& parsed, std::string& text) {
            const CComLine* line = FindManual(parsed, n, m_pathFile, error);
            if (line == nullptr) {
                return false;
            }
            CComEntry entry = line->entry;
            if (!CurrentOwner(entry.key.strId, entry.owner.emplace(), error)) {
                return false;
            }
            if (!(entry.owner == line->entry.owner)) {
                text = Replaced(parsed.strText, *line, FormatComEntry(entry) + "\n");
            }
            return true;
        },
        error);
}

int CComRegistry::RemoveStaleManual(std::string* error) {
    int removed = 0;
    const bool edited = Edit(
        [&](const CComRegistryText& parsed, std::string& text) {
            text.clear();
            std::size_t kept = 0;  // the text up to here is in `text`
            for (const CComLine& line : parsed.lines) {
                if (line.entry.owner && !IsRunning(line.entry.owner->process)) {
                    text.append(parsed.strText, kept, line.nBegin - kept);
                    kept = line.nEnd;
                    ++removed;
                }
            }
            text.append(parsed.strText, kept);
            return true;
        },
        error);
    return edited ? removed : -1;
}

bool CComRegistry::RemoveManual(int n, std::string* error) {
    return Edit(
        [&](const CComRegistryText& parsed, std::string& text) {
            const CComLine* line = FindManual(parsed, n, m_pathFile, error);
            if (line == nullptr) {
                return false;
            }
            text = Replaced(parsed.strText, *line, "");
            return true;
        },
        error);
}

bool CComRegistry::Edit(const std::function<bool(const CComRegistryText&, std::string&)>& edit,
                        std::string* error) {
    CFileLock lock;
    std::string why;
    if (!lock.Lock(LockPath(), &why)) {
        SetError(error, why);
        return false;
    }
    const CComRegistryText parsed = Load(m_pathFile);
    if (parsed.IsDamaged()) {
        SetError(error, DamageText(m_pathFile, parsed));
        return false;
    }
    std::string text = parsed.strText;
    if (!edit(parsed, text)) {
        return false;
    }
    if (text == parsed.strText) {
        return true;  // nothing changed: the file stays as it is
    }
    if (!WriteFileAtomically(m_pathFile, text, &why)) {
        SetError(error, why);
        return false;
    }
    return true;
}

std::string CComRegistry::ResolvePort(int n, std::string* error) {
    const std::string name = "COM" + std::to_string(n);
    if (n <= 0) {
        SetError(error, name + " is not a port number");
        return {};
    }
    const CComRegistryText parsed = Load(m_pathFile);
    if (parsed.doubtful.count(n) != 0 || (parsed.IsDamaged() && parsed.lines.empty())) {
        SetError(error, name + " cannot be looked up: " + DamageText(m_pathFile, parsed));
        return {};
    }
    for (const CComEntry& entry : parsed.Trusted()) {
        if (entry.nCom != n) {
            continue;
        }
        if (entry.key.eKind == EComKind::Manual) {
            std::string why;
            if (!ManualEntryStands(entry, &why)) {
                SetError(error, name + " (" + entry.key.strId + ") is not present: " + why);
                return {};
            }
            return entry.key.strId;
        }
        std::vector<CTtyDevice> devices;
        std::string why;
        if (!ScanTtyDevices(m_pathSysfsRoot, devices, &why)) {
            SetError(error, name + " cannot be looked up: " + why);
            return {};
        }
        const std::vector<CComKey> keys = KeysOf(devices);
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (keys[i] == entry.key) {
                return devices[i].strDevice;
            }
        }
        SetError(error, name + " (" + entry.strDescription + ") is not plugged in");
        return {};
    }
    std::string text = "no port has the number " + name;
    if (parsed.IsDamaged()) {
        text += "; " + DamageText(m_pathFile, parsed);
    }
    SetError(error, text);
    return {};
}

std::string CComRegistry::ResolveName(const std::string& name, std::string* error) {
    return ResolvePortName(
        name, [this](int n, std::string* why) { return ResolvePort(n, why); }, error);
}
