#include "serial/PortCatalogue.h"

#include <algorithm>

#include "serial/ComName.h"

std::string IPortCatalogue::ResolveName(const std::string& name, std::string* error) {
    return ResolvePortName(
        name, [this](int n, std::string* why) { return ResolvePort(n, why); }, error);
}

std::string ResolvePortName(const std::string& name, const CPortResolver& resolvePort,
                            std::string* error) {
    if (IsDevicePath(name)) {
        return name;
    }
    const int n = ParseComName(name, kResolvedComDigits);
    if (n < 0) {
        if (error != nullptr) {
            *error = "'" + name + "' is neither COMn nor a device path";
        }
        return {};
    }
    return resolvePort(n, error);  // COM0 too: the resolver says why it names no port
}

int ComNumberOfDevice(IPortCatalogue& catalogue, const std::string& device) {
    CPortInfo port;
    return catalogue.FindDevice(device, port) ? port.nCom : 0;
}

void SortByComNumber(std::vector<CPortInfo>& ports) {
    std::stable_sort(ports.begin(), ports.end(), [](const CPortInfo& a, const CPortInfo& b) {
        if ((a.nCom == 0) != (b.nCom == 0)) {
            return b.nCom == 0;
        }
        return a.nCom < b.nCom;
    });
}
