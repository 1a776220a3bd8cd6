#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "serial/posix/SysfsTty.h"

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

/// One line of the registry: COMn for a key, with a description for people.
struct CComEntry {
    int nCom = 0;
    CComKey key;
    std::string strDescription;
};

/// The keys of present devices, index for index. Devices that would share a USB identity
/// (clones with one serial number) are told apart: the first keeps it, the others are keyed
/// by the port they are plugged into.
std::vector<CComKey> KeysOf(const std::vector<CTtyDevice>& devices);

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
    /// "COMn" (any case) through ResolvePort; a text starting with '/' is a device path as is.
    std::string ResolveName(const std::string& name, std::string* error = nullptr);

    /// Adds a manual entry COMn = devicePath with a description; returns n (lowest free number)
    /// or -1 (reason in *error). A path that already has a manual entry keeps its number
    /// (its description is updated).
    int AddManual(const std::string& devicePath, const std::string& description,
                  std::string* error = nullptr);
    /// Removes manual entry n; false when there is none or the file cannot be written.
    bool RemoveManual(int n, std::string* error = nullptr);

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

    std::filesystem::path m_pathFile;
    std::filesystem::path m_pathSysfsRoot;
};
