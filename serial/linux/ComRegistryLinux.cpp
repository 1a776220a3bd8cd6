#include "serial/linux/ComRegistryLinux.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "app/AtomicFile.h"
#include "app/FileLock.h"
#include "app/Settings.h"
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

/// The first manual entry with number `n` in `parsed`, the registry `file`; nullptr when there
/// is none.
const CComLine* FindManual(const CComRegistryText& parsed, int n) {
    for (const CComLine& line : parsed.lines) {
        if (line.entry.nCom == n && line.entry.key.eKind == EComKind::Manual) {
            return &line;
        }
    }
    return nullptr;
}

CStatus NoManualEntry(int n, const fs::path& file) {
    return {ECause::NotFound,
            "COM" + std::to_string(n) + " is not a manual entry of " + file.string()};
}

/// This process as an owner, with what `devicePath` names now; fails when the process cannot
/// be stamped.
CStatus CurrentOwner(const std::string& devicePath, CComOwner& owner) {
    owner = {};
    if (!ReadProcessStamp(static_cast<int>(::getpid()), owner.process)) {
        return {ECause::Io, "cannot read this program's start time and boot id from /proc"};
    }
    if (!ReadDeviceStamp(devicePath, owner.device)) {
        owner.device = {};  // the port is not there yet
    }
    return {};
}

/// `failure` with "cannot record new COM numbers: " before its text.
CStatus NotRecorded(const CStatus& failure) {
    return {failure.Cause(), "cannot record new COM numbers: " + failure.Text()};
}

}  // namespace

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

CStatus CComRegistry::ReadEntries(std::vector<CComEntry>& entries) const {
    const CComRegistryText parsed = LoadComRegistry(m_pathFile);
    entries = parsed.Trusted();
    return parsed.IsDamaged() ? DamagedRegistry(m_pathFile, parsed) : CStatus();
}

CStatus CComRegistry::NumberDevices(const std::vector<CTtyDevice>& devices,
                                    std::vector<int>& numbers) {
    const std::vector<CComKey> keys = KeysOf(devices);
    const auto fill = [&](const CComRegistryText& parsed) {
        numbers = KnownNumbers(parsed, keys);
        return std::find(numbers.begin(), numbers.end(), 0) == numbers.end();
    };
    CComRegistryText parsed = LoadComRegistry(m_pathFile);
    if (fill(parsed) && !parsed.IsDamaged()) {
        return {};  // nothing new: no lock, no write
    }
    if (parsed.IsDamaged()) {
        return DamagedRegistry(m_pathFile, parsed);
    }

    CFileLock lock;
    if (const CStatus locked = lock.Lock(LockPath()); !locked) {
        return NotRecorded(locked);
    }
    // Another program may have numbered the same devices since the first look.
    parsed = LoadComRegistry(m_pathFile);
    const bool all = fill(parsed);
    if (parsed.IsDamaged()) {
        return DamagedRegistry(m_pathFile, parsed);
    }
    return all ? CStatus() : NumberNew(std::move(parsed), devices, keys, numbers);
}

CStatus CComRegistry::NumberNew(CComRegistryText parsed, const std::vector<CTtyDevice>& devices,
                                const std::vector<CComKey>& keys, std::vector<int>& numbers) {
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
    if (const CStatus written = WriteFileAtomically(m_pathFile, text); !written) {
        for (std::size_t i : fresh) {
            numbers[i] = 0;
        }
        return NotRecorded(written);
    }
    return {};
}

CResult<int> CComRegistry::AddManual(const std::string& devicePath,
                                     const std::string& description) {
    return AddManualEntry(devicePath, description, false, std::nullopt);
}

CResult<int> CComRegistry::AddOwnedManual(const std::string& devicePath,
                                          const std::string& description) {
    return AddManualEntry(devicePath, description, true, std::nullopt);
}

CResult<int> CComRegistry::AddOwnedManual(const std::string& devicePath,
                                          const std::string& description,
                                          const CComIdentity& identity) {
    return AddManualEntry(devicePath, description, true, identity);
}

CResult<int> CComRegistry::AddManualEntry(const std::string& devicePath,
                                          const std::string& description, bool bOwned,
                                          const std::optional<CComIdentity>& identity) {
    if (devicePath.empty() || devicePath[0] != '/') {
        return CStatus(
            ECause::BadFormat,
            "a manual COM entry needs an absolute device path, not '" + devicePath + "'");
    }
    CComEntry entry;
    entry.key.eKind = EComKind::Manual;
    entry.key.strId = devicePath;
    entry.strDescription = description;
    entry.identity = identity;
    if (CStatus checked = identity ? CheckComIdentity(*identity) : CStatus(); !checked) {
        return checked;
    }
    if (CStatus owned = bOwned ? CurrentOwner(devicePath, entry.owner.emplace()) : CStatus();
        !owned) {
        return owned;
    }
    CStatus edited = Edit([&](const CComRegistryText& parsed, std::string& text) {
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
                return CStatus();
            }
        }
        entry.nCom = parsed.LowestFree();
        Append(text, FormatComEntry(entry));
        return CStatus();
    });
    return edited ? CResult<int>(entry.nCom) : CResult<int>(std::move(edited));
}

CStatus CComRegistry::RenewOwnedManual(int n) {
    return Edit([&](const CComRegistryText& parsed, std::string& text) {
        const CComLine* line = FindManual(parsed, n);
        if (line == nullptr) {
            return NoManualEntry(n, m_pathFile);
        }
        CComEntry entry = line->entry;
        if (CStatus owned = CurrentOwner(entry.key.strId, entry.owner.emplace()); !owned) {
            return owned;
        }
        if (!(entry.owner == line->entry.owner)) {
            text = Replaced(parsed.strText, *line, FormatComEntry(entry) + "\n");
        }
        return CStatus();
    });
}

CResult<int> CComRegistry::RemoveStaleManual() {
    int removed = 0;
    CStatus edited = Edit([&](const CComRegistryText& parsed, std::string& text) {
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
        return CStatus();
    });
    return edited ? CResult<int>(removed) : CResult<int>(std::move(edited));
}

CStatus CComRegistry::RemoveManual(int n) {
    return Edit([&](const CComRegistryText& parsed, std::string& text) {
        const CComLine* line = FindManual(parsed, n);
        if (line == nullptr) {
            return NoManualEntry(n, m_pathFile);
        }
        text = Replaced(parsed.strText, *line, "");
        return CStatus();
    });
}

CStatus CComRegistry::Edit(
    const std::function<CStatus(const CComRegistryText&, std::string&)>& edit) {
    CFileLock lock;
    if (CStatus locked = lock.Lock(LockPath()); !locked) {
        return locked;
    }
    const CComRegistryText parsed = LoadComRegistry(m_pathFile);
    if (parsed.IsDamaged()) {
        return DamagedRegistry(m_pathFile, parsed);
    }
    std::string text = parsed.strText;
    if (CStatus edited = edit(parsed, text); !edited) {
        return edited;
    }
    if (text == parsed.strText) {
        return {};  // nothing changed: the file stays as it is
    }
    return WriteFileAtomically(m_pathFile, text);
}
