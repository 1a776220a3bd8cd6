#pragma once

// The POSIX backends of the port objects, and the port objects on other system calls than the
// real ones (tests hand them a fake device with a virtual clock). Linux builds only.

#include <memory>

#include "serial/NormalModeLink.h"
#include "serial/PortResolver.h"
#include "serial/SerialPort.h"

class IPosixIo;

/// The POSIX backend of CSerialPort on the given system calls and COM-number resolver.
std::unique_ptr<CSerialPortState> PosixSerialPortState(IPosixIo& io, CPortResolver resolver);

/// The POSIX backend of CNormalModeLink on the given system calls and port-name resolver.
std::unique_ptr<CNormalModeLinkState> PosixNormalModeLinkState(IPosixIo& io,
                                                               CPortNameResolver resolver);

/// A closed CSerialPort on the given system calls and COM-number resolver.
CSerialPort PosixSerialPort(IPosixIo& io, CPortResolver resolver);

/// A closed CNormalModeLink on the given system calls and port-name resolver.
CNormalModeLink PosixNormalModeLink(IPosixIo& io, CPortNameResolver resolver);
