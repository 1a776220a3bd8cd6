#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "serial/PortCatalogue.h"
#include "serial/linux/ComRegistryLinux.h"

/// The port catalogue of Linux, which has no COM numbers of its own: the serial devices sysfs
/// shows and the manual entries of the per-user COM registry, numbered by that registry.
class CLinuxPortCatalogue : public IPortCatalogue {
  public:
    /// Over the registry file `registryFile` and the sysfs tree `sysfsRoot`.
    CLinuxPortCatalogue(std::filesystem::path registryFile, std::filesystem::path sysfsRoot);

    /// DiscoverPorts.
    std::vector<CPortInfo> ListPorts(std::string* error,
                                     std::vector<CPortInfo>* unnumbered) override;
    /// CComRegistry::ResolvePort.
    CResult<std::string> ResolvePort(int n) override;
    /// A listed port whose device path is `device`, or the same file once links are followed.
    bool FindDevice(const std::string& device, CPortInfo& port) override;

  private:
    CComRegistry m_registry;
};
