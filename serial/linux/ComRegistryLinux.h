#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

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

    /// Device path for COMn, from the present devices and the manual entries; empty if none
    /// (reason in *error).
    std::string ResolvePort(int n, std::string* error = nullptr);
    /// "COMn" (any case) through ResolvePort; a text with a '/' is a device path as is
    /// (ResolvePortName).
    std::string ResolveName(const std::string& name, std::string* error = nullptr);

    /// Adds a manual entry COMn = devicePath with a description; returns n (lowest free number)
    /// or -1 (reason in *error). A path that already has a manual entry keeps its number
    /// (its description is updated, and an owner it had is dropped).
    int AddManual(const std::string& devicePath, const std::string& description,
                  std::string* error = nullptr);
    /// Like AddManual, but the entry belongs to this process and records what `devicePath`
    /// names now (possibly nothing yet): it stands only while this process runs and the path
    /// names that same device (see CComOwner). -1 also when this process cannot be stamped.
    int AddOwnedManual(const std::string& devicePath, const std::string& description,
                       std::string* error = nullptr);
    /// AddOwnedManual, the port listed with `identity` (a new identity replaces the old).
    int AddOwnedManual(const std::string& devicePath, const std::string& description,
                       const CComIdentity& identity, std::string* error = nullptr);
    /// Makes manual entry n this process's and records what its path names now; called after
    /// the path was pointed at another device. False when n is no manual entry or the file
    /// cannot be written.
    bool RenewOwnedManual(int n, std::string* error = nullptr);
    /// Removes manual entry n; false when there is none or the file cannot be written.
    bool RemoveManual(int n, std::string* error = nullptr);
    /// Removes the manual entries whose program has ended (entries made by hand stay); the
    /// number removed, or -1 (reason in *error) when the file is damaged or cannot be written.
    int RemoveStaleManual(std::string* error = nullptr);

    /// The entries that can be trusted, in file order. False (reason in *error) when the file
    /// is damaged or unreadable; entries whose number is in doubt are then left out.
    bool ReadEntries(std::vector<CComEntry>& entries, std::string* error = nullptr);

    /// The COM number of each device (0 for none), index for index. Devices seen for the first
    /// time get the lowest free numbers, recorded in the file. False (reason in *error) when
    /// some device got no number: a damaged or unwritable file gives no new numbers.
    bool NumberDevices(const std::vector<CTtyDevice>& devices, std::vector<int>& numbers,
                       std::string* error = nullptr);

  private:
    std::filesystem::path LockPath() const;
    /// Takes the registry's lock against other writers, reads the file under it and lets
    /// `edit` change a copy of its text (the parsed file beside it); the text is written back in
    /// one step when `edit` changed it. False (reason in *error) when the lock cannot be had, the
    /// file is damaged (it is never rewritten), `edit` refuses (giving its own reason) or the
    /// file cannot be written.
    bool Edit(const std::function<bool(const CComRegistryText&, std::string&)>& edit,
              std::string* error);
    int AddManualEntry(const std::string& devicePath, const std::string& description, bool bOwned,
                       const std::optional<CComIdentity>& identity, std::string* error);

    std::filesystem::path m_pathFile;
    std::filesystem::path m_pathSysfsRoot;
};
