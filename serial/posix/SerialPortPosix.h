#pragma once

// What the POSIX port objects keep, and the port objects on other system calls than the real
// ones (tests hand them a fake device with a virtual clock). Linux builds only.

#include <utility>

#include "serial/NormalModeLink.h"
#include "serial/PortResolver.h"
#include "serial/SerialPort.h"

class IPosixIo;

/// The POSIX side of CSerialPort: the descriptor and the system calls behind it.
class CSerialPortState {
  public:
    CSerialPortState(IPosixIo& io, CPortResolver resolver)
        : m_io(io), m_resolver(std::move(resolver)) {}

    IPosixIo& m_io;
    CPortResolver m_resolver;
    /// Open descriptor; -1 when closed.
    int m_hComm = -1;
};

/// The POSIX side of CNormalModeLink: the descriptor and the system calls behind it.
class CNormalModeLinkState {
  public:
    CNormalModeLinkState(IPosixIo& io, CPortNameResolver resolver)
        : m_io(io), m_resolver(std::move(resolver)) {}

    IPosixIo& m_io;
    CPortNameResolver m_resolver;
    /// Open descriptor; -1 when closed.
    int m_hComm = -1;
};

/// A closed CSerialPort on the given system calls and COM-number resolver.
CSerialPort PosixSerialPort(IPosixIo& io, CPortResolver resolver);

/// A closed CNormalModeLink on the given system calls and port-name resolver.
CNormalModeLink PosixNormalModeLink(IPosixIo& io, CPortNameResolver resolver);
