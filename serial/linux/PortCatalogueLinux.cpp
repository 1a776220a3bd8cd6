/*
 * Answers questions about ports through one CComRegistry: listing goes by way of DiscoverPorts,
 * resolving straight to the registry. FindDevice makes a new list at each call and compares paths,
 * so a device left without a number is not found. SystemPortCatalogue sets this up over the
 * default registry file and sysfs tree.
 */
#include "serial/linux/PortCatalogueLinux.h"

#include <system_error>
#include <utility>

#include "serial/linux/PortDiscoveryLinux.h"

CLinuxPortCatalogue::CLinuxPortCatalogue(std::filesystem::path registryFile,
                                         std::filesystem::path sysfsRoot)
    : m_registry(std::move(registryFile), std::move(sysfsRoot)) {}

std::vector<CPortInfo> CLinuxPortCatalogue::ListPorts(std::string* error,
                                                      std::vector<CPortInfo>* unnumbered) {
    return DiscoverPorts(m_registry, error, unnumbered);
}

CResult<std::string> CLinuxPortCatalogue::ResolvePort(int n) {
    return m_registry.ResolvePort(n);
}

bool CLinuxPortCatalogue::FindDevice(const std::string& device, CPortInfo& port) {
    if (device.empty()) {
        return false;
    }
    // A device may be named through a link ("/dev/serial/by-id/...", the simulator's stable
    // names): the file it leads to is what counts.
    std::error_code ec;
    const std::filesystem::path wanted = std::filesystem::weakly_canonical(device, ec);
    // If the wanted path cannot be resolved, only the literal comparison below counts.
    const bool canonical = !ec;
    for (CPortInfo& listed : ListPorts(nullptr, nullptr)) {
        std::error_code ignored;
        // The literal comparison comes first and spares resolving the path. A listed path that
        // fails to resolve comes back empty and matches nothing.
        if (listed.strDevice == device ||
            (canonical && std::filesystem::weakly_canonical(listed.strDevice, ignored) == wanted)) {
            port = std::move(listed);
            return true;
        }
    }
    return false;
}

std::unique_ptr<IPortCatalogue> SystemPortCatalogue() {
    return std::make_unique<CLinuxPortCatalogue>(CComRegistry::DefaultPath(),
                                                 CComRegistry::DefaultSysfsRoot());
}

bool IsDevicePath(const std::string& name) {
    // COMn has no '/'; a device path may be relative ("./ports/update").
    return name.find('/') != std::string::npos;
}
