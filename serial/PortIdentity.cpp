#include "serial/PortIdentity.h"

#include "serial/PortCatalogue.h"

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
