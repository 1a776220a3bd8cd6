#include "serial/PortIdentity.h"

#include "app/AsciiText.h"
#include "serial/PortCatalogue.h"

namespace {

std::string Lower(std::string text) {
    for (char& c : text) {
        c = LowerAscii(c);
    }
    return text;
}

bool IsHexId(const std::string& text) {
    return text.size() == 4 &&
           text.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

}  // namespace

bool ParseUsbId(const std::string& text, CUsbId& id) {
    if (text.size() != 9 || text[4] != ':' || !IsHexId(text.substr(0, 4)) ||
        !IsHexId(text.substr(5))) {
        return false;
    }
    id = {Lower(text.substr(0, 4)), Lower(text.substr(5))};
    return true;
}

std::string UsbIdText(const CUsbId& id) {
    return Lower(id.strVendorId) + ":" + Lower(id.strProductId);
}

bool HasUsbId(const CPortInfo& port, const CUsbId& id) {
    return !port.strVendorId.empty() && EqualNoCase(port.strVendorId, id.strVendorId) &&
           EqualNoCase(port.strProductId, id.strProductId);
}

CRunPort IdentifyPort(int com, const std::string& device) {
    return IdentifyPort(*SystemPortCatalogue(), com, device);
}

CRunPort IdentifyPort(IPortCatalogue& catalogue, int com, const std::string& device) {
    CRunPort port;
    port.nCom = com > 0 ? com : 0;
    port.strDevice = device;
    if (port.strDevice.empty() && port.nCom > 0) {
        port.strDevice = catalogue.ResolvePort(port.nCom).Value();
    }
    CPortInfo info;
    if (!port.strDevice.empty()) {
        if (catalogue.FindDevice(port.strDevice, info)) {
            port.nCom = port.nCom > 0 ? port.nCom : info.nCom;
            port.strSerial = info.strSerial;
        }
        return port;
    }
    // The number no longer resolves (its device went away meanwhile): a listed port that
    // still has it tells what there is to tell.
    if (port.nCom > 0) {
        for (const CPortInfo& listed : catalogue.ListPorts(nullptr, nullptr)) {
            if (listed.nCom == port.nCom) {
                port.strSerial = listed.strSerial;
                port.strDevice = listed.strDevice;
                break;
            }
        }
    }
    return port;
}
