#include "serial/PortCatalogue.h"

#include <algorithm>

#include "serial/ComName.h"

CResult<std::string> IPortCatalogue::ResolveName(const std::string& name) {
    return ResolvePortName(name, [this](int n) { return ResolvePort(n); });
}

CResult<std::string> ResolvePortName(const std::string& name, const CPortResolver& resolvePort) {
    if (IsDevicePath(name)) {
        return name;
    }
    const int n = ParseComName(name, kResolvedComDigits);
    if (n < 0) {
        return CStatus(ECause::BadFormat, "'" + name + "' is neither COMn nor a device path");
    }
    return resolvePort(n);  // COM0 too: the resolver says why it names no port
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
