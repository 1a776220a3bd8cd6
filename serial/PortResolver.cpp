#include "serial/PortResolver.h"

#include "serial/PortCatalogue.h"

// The catalogue looks afresh on every open: devices come and go between runs, and on Linux
// the COM registry may have been changed by another tool in the meantime.

std::string ResolveComPort(int port, std::string* error) {
    return SystemPortCatalogue()->ResolvePort(port, error);
}

std::string ResolveComName(const std::string& name, std::string* error) {
    return SystemPortCatalogue()->ResolveName(name, error);
}
