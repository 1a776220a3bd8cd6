#include "serial/ComRegistry.h"
#include "serial/NormalModeLink.h"
#include "serial/PortResolver.h"
#include "serial/SerialPort.h"
#include "serial/posix/PosixIo.h"
#include "serial/posix/SerialPortPosix.h"

// The registry-backed defaults live in this file alone, so that a program or test that
// hands the port objects its own resolver does not pull the registry in.

// The registry is read afresh on every open: devices come and go between runs, and the
// file may have been changed by another tool in the meantime.

std::string ResolveComPort(int port, std::string* error) {
    return CComRegistry(CComRegistry::DefaultPath()).ResolvePort(port, error);
}

std::string ResolveComName(const std::string& name, std::string* error) {
    return CComRegistry(CComRegistry::DefaultPath()).ResolveName(name, error);
}

CSerialPort::CSerialPort()
    : CSerialPort(std::make_unique<CSerialPortState>(SystemPosixIo(), &ResolveComPort)) {}

CNormalModeLink::CNormalModeLink()
    : CNormalModeLink(std::make_unique<CNormalModeLinkState>(SystemPosixIo(), &ResolveComName)) {}
