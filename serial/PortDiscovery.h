#pragma once

#include <string>
#include <vector>

#include "serial/ComRegistry.h"

/// A present port as the port lists show it.
struct CPortInfo {
    int nCom = 0;                 ///< n of COMn
    std::string strDevice;        ///< "/dev/ttyACM0"
    std::string strDescription;   ///< USB product string, else a fallback; the manual entry's text
    std::string strKernelName;    ///< "ttyACM0"; empty for a manual entry
    std::string strVendorId;      ///< "1a2b"; empty without USB identity
    std::string strProductId;     ///< "3c4d"
    std::string strSerial;        ///< USB serial number; may be empty
    std::string strInterface;     ///< USB interface number "00"
    std::string strManufacturer;  ///< USB manufacturer string
    bool bManual = false;         ///< from a manual registry entry

    /// "<description> (COMn)": the text of a port-list entry.
    std::string EntryText() const;
};

/// The port number at the end of a port-list entry "... (COMn)"; 0 when it has none. Reads
/// from the last "(COM", so a description that itself holds "COM" does not mislead it.
int ComNumberFromEntry(const std::string& entry);

/// Present ports in enumeration order (kernel names in natural order, then manual entries by
/// COM number), numbered through the registry (which may add entries for first sightings).
/// Manual entries that lead to no device now (ManualEntryStands) are left out. When the registry is
/// damaged, ports with a trusted number are still listed and the rest are named in *error; any
/// problem puts its reason in *error (empty otherwise). `unnumbered` (when given) receives the
/// present ports that got no number (nCom 0).
std::vector<CPortInfo> DiscoverPorts(CComRegistry& registry, std::string* error = nullptr,
                                     std::vector<CPortInfo>* unnumbered = nullptr);
