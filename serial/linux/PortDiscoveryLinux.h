#pragma once

#include <string>
#include <vector>

#include "serial/PortCatalogue.h"
#include "serial/linux/ComRegistryLinux.h"

/// Present ports in enumeration order (kernel names in natural order, then manual entries by
/// COM number), numbered through the registry (which may add entries for first sightings).
/// Manual entries that lead to no device now (ManualEntryStands) are left out. When the registry is
/// damaged, ports with a trusted number are still listed and the rest are named in *error; any
/// problem puts its reason in *error (empty otherwise). `unnumbered` (when given) receives the
/// present ports that got no number (nCom 0, no entry text).
std::vector<CPortInfo> DiscoverPorts(CComRegistry& registry, std::string* error = nullptr,
                                     std::vector<CPortInfo>* unnumbered = nullptr);
