#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/Result.h"
#include "serial/linux/ProcessStampLinux.h"
#include "serial/linux/SysfsTtyLinux.h"

/// What a registry entry is tied to.
enum class EComKind {
    Usb,      ///< a USB interface of a device with a serial number
    UsbPath,  ///< a USB interface of a device without one, by the port it is plugged into
    Kernel,   ///< a port without USB identity, by its kernel name
    Manual,   ///< a device path entered by hand or by a program (virtual ports)
};

/// The identity a COM number is kept for.
struct CComKey {
    EComKind eKind = EComKind::Kernel;
    std::string strVendorId;   ///< USB kinds: "1a2b"
    std::string strProductId;  ///< USB kinds: "3c4d"
    /// Serial number (Usb), interface path "1-1.2:1.0" (UsbPath), kernel name (Kernel)
    /// or device path (Manual).
    std::string strId;
    std::string strInterface;  ///< USB kinds: "00", or "00.1" for a second port of one interface

    bool operator==(const CComKey&) const = default;
    /// Any fixed order, for sorted lookups.
    auto operator<=>(const CComKey&) const = default;
};

/// The program a manual entry belongs to, and what the entry's path named when the entry was
/// made or last renewed. Such an entry stands only while that very process runs and the path
/// still names that device: a program that ends without tidying up leaves nothing that leads
/// to whatever takes its device next.
struct CComOwner {
    CProcessStamp process;
    /// What the path named; an empty target when it named nothing (the port was not there yet).
    CDeviceStamp device;

    bool operator==(const CComOwner&) const = default;
};

/// The USB identity a program gives the port of its manual entry (the simulator gives its
/// own, made-up ones), and where that port hangs, so that its port is listed as a real
/// device's would be.
struct CComIdentity {
    std::string strVendorId;   ///< "1209" (lowercase hex)
    std::string strProductId;  ///< "0001"
    std::string strSerial;     ///< empty: the port has no serial number
    std::string strInterface;  ///< "00"
    std::string strLocation;   ///< not empty: "sim-4711"

    bool operator==(const CComIdentity&) const = default;
};

/// One line of the registry: COMn for a key, with a description for people.
struct CComEntry {
    int nCom = 0;
    CComKey key;
    std::string strDescription;
    /// Manual entries of a program (the simulator); none for entries made by hand.
    std::optional<CComOwner> owner;
    /// The identity the owner gave its port; only with an owner.
    std::optional<CComIdentity> identity;
};

/// Whether manual entry `entry` leads to a device now: an entry made by hand when its path
/// exists; a program's entry while its program runs and its path still names the device it
/// named when the entry was made. False with the reason in `*why` (when given).
bool ManualEntryStands(const CComEntry& entry, std::string* why = nullptr);

/// The keys of present devices, index for index. Devices that would share a USB identity
/// (clones with one serial number) are told apart: the first keeps it, the others are keyed
/// by the port they are plugged into.
std::vector<CComKey> KeysOf(const std::vector<CTtyDevice>& devices);

struct CComRegistryText;

/// The per-user COM-number registry: gives each serial device a stable COMn, the lowest free
/// number at its first sighting, and holds manual entries for virtual ports. The file is read
/// afresh by every operation and changed only under an exclusive lock, so several programs
/// may use it at once. A damaged file is reported and never rewritten.
class CComRegistry {
  public:
    /// `file`: the registry text file; `sysfsRoot`: normally "/sys" or $CORVANEL_SYSFS_ROOT.
    explicit CComRegistry(std::filesystem::path file,
                          std::filesystem::path sysfsRoot = DefaultSysfsRoot());

    /// "ComPorts.txt" in the per-user configuration directory, beside the settings file.
    static std::filesystem::path DefaultPath();
    /// $CORVANEL_SYSFS_ROOT, or "/sys".
    static std::filesystem::path DefaultSysfsRoot();

    /// The registry file.
    const std::filesystem::path& File() const { return m_pathFile; }
    /// The sysfs root devices are looked up in.
    const std::filesystem::path& SysfsRoot() const { return m_pathSysfsRoot; }

    /// Device path for COMn, from the present devices and the manual entries; fails (NotFound
    /// when the number names no present port) if none.
    CResult<std::string> ResolvePort(int n) const;
    /// "COMn" (any case) through ResolvePort; a text with a '/' is a device path as is
    /// (ResolvePortName).
    CResult<std::string> ResolveName(const std::string& name) const;

    /// Adds a manual entry COMn = devicePath with a description; gives n (lowest free number).
    /// A path that already has a manual entry keeps its number (its description is updated,
    /// and an owner it had is dropped).
    CResult<int> AddManual(const std::string& devicePath, const std::string& description);
    /// Like AddManual, but the entry belongs to this process and records what `devicePath`
    /// names now (possibly nothing yet): it stands only while this process runs and the path
    /// names that same device (see CComOwner). Fails also when this process cannot be stamped.
    CResult<int> AddOwnedManual(const std::string& devicePath, const std::string& description);
    /// AddOwnedManual, the port listed with `identity` (a new identity replaces the old).
    CResult<int> AddOwnedManual(const std::string& devicePath, const std::string& description,
                                const CComIdentity& identity);
    /// Makes manual entry n this process's and records what its path names now; called after
    /// the path was pointed at another device. Fails when n is no manual entry (NotFound) or
    /// the file cannot be written.
    CStatus RenewOwnedManual(int n);
    /// Removes manual entry n; fails when there is none (NotFound) or the file cannot be
    /// written.
    CStatus RemoveManual(int n);
    /// Removes the manual entries whose program has ended (entries made by hand stay); gives
    /// the number removed. Fails when the file is damaged or cannot be written.
    CResult<int> RemoveStaleManual();

    /// The entries that can be trusted, in file order. Fails (BadFormat, or Io when it cannot
    /// be read) when the file is damaged or unreadable; entries whose number is in doubt are
    /// then left out, the others still given.
    CStatus ReadEntries(std::vector<CComEntry>& entries) const;

    /// The COM number of each device (0 for none), index for index. Devices seen for the first
    /// time get the lowest free numbers, recorded in the file. Fails when some device got no
    /// number: a damaged or unwritable file gives no new numbers.
    CStatus NumberDevices(const std::vector<CTtyDevice>& devices, std::vector<int>& numbers);

  private:
    std::filesystem::path LockPath() const;
    /// Takes the registry's lock against other writers, reads the file under it and lets
    /// `edit` change a copy of its text (the parsed file beside it); the text is written back in
    /// one step when `edit` changed it. Fails when the lock cannot be had, the file is damaged
    /// (it is never rewritten), `edit` refuses (giving its own reason) or the file cannot be
    /// written.
    CStatus Edit(const std::function<CStatus(const CComRegistryText&, std::string&)>& edit);
    CResult<int> AddManualEntry(const std::string& devicePath, const std::string& description,
                                bool bOwned, const std::optional<CComIdentity>& identity);
    /// The device of the trusted entry `entry`, when it is present now.
    CResult<std::string> ResolveEntry(const CComEntry& entry) const;
    /// Gives the devices that `numbers` (read from `parsed`, under the lock) leaves at 0 the
    /// lowest free numbers and records them; they are 0 again when the file cannot be written.
    CStatus NumberNew(CComRegistryText parsed, const std::vector<CTtyDevice>& devices,
                      const std::vector<CComKey>& keys, std::vector<int>& numbers);

    std::filesystem::path m_pathFile;
    std::filesystem::path m_pathSysfsRoot;
};
