#include "serial/PortIdentity.h"

#include <cctype>
#include <filesystem>

#include "serial/ComRegistry.h"
#include "serial/PortDiscovery.h"

int ComNumberFromName(const std::string& name) {
    if (name.size() < 4 || name.size() > 13 ||
        std::toupper(static_cast<unsigned char>(name[0])) != 'C' ||
        std::toupper(static_cast<unsigned char>(name[1])) != 'O' ||
        std::toupper(static_cast<unsigned char>(name[2])) != 'M') {
        return 0;
    }
    long long value = 0;
    for (std::size_t i = 3; i < name.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(name[i]))) {
            return 0;
        }
        value = value * 10 + (name[i] - '0');
    }
    return value > 0 && value <= 0x7FFFFFFF ? static_cast<int>(value) : 0;
}

CRunPort IdentifyPort(int com, const std::string& device) {
    CRunPort port;
    port.nCom = com > 0 ? com : 0;
    port.strDevice = device;
    CComRegistry registry(CComRegistry::DefaultPath());
    if (port.strDevice.empty() && port.nCom > 0) {
        port.strDevice = registry.ResolvePort(port.nCom);
    }
    std::error_code ec;
    const std::filesystem::path wanted = std::filesystem::weakly_canonical(port.strDevice, ec);
    for (const CPortInfo& info : DiscoverPorts(registry)) {
        std::error_code ignored;
        const bool sameDevice =
            !port.strDevice.empty() &&
            (info.strDevice == port.strDevice ||
             (!ec && std::filesystem::weakly_canonical(info.strDevice, ignored) == wanted));
        if (sameDevice || (port.strDevice.empty() && port.nCom > 0 && info.nCom == port.nCom)) {
            port.nCom = port.nCom > 0 ? port.nCom : info.nCom;
            port.strSerial = info.strSerial;
            if (port.strDevice.empty()) {
                port.strDevice = info.strDevice;
            }
            break;
        }
    }
    return port;
}
