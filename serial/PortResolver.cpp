#include "serial/PortResolver.h"

#include "serial/PortCatalogue.h"

// The catalogue looks afresh on every open: devices come and go between runs, and on Linux
// the COM registry may have been changed by another tool in the meantime.

CResult<std::string> ResolveComPort(int port) {
    return SystemPortCatalogue()->ResolvePort(port);
}

CResult<std::string> ResolveComName(const std::string& name) {
    return SystemPortCatalogue()->ResolveName(name);
}
