#include "serial/NormalModeLink.h"
#include "serial/PortResolver.h"
#include "serial/SerialBackend.h"
#include "serial/SerialPort.h"
#include "serial/posix/IoPosix.h"
#include "serial/posix/SerialPortPosix.h"

// The catalogue-backed defaults live in this file alone, so that a program or test that
// hands the port objects its own resolver does not pull the catalogue in.

CSerialPort::CSerialPort() : CSerialPort(PosixSerialPortState(SystemPosixIo(), &ResolveComPort)) {}

CNormalModeLink::CNormalModeLink()
    : CNormalModeLink(PosixNormalModeLinkState(SystemPosixIo(), &ResolveComName)) {}
