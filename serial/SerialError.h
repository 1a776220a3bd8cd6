#pragma once

#include <string>

/// Why a port could not be opened or stopped working, as the tools explain it to the operator.
enum class ESerialError {
    None,        ///< no failure so far
    NotFound,    ///< no such device, or no device behind the COM number
    Permission,  ///< the device exists but this user may not open it
    Busy,        ///< another program (or another object of ours) holds the port
    Gone,        ///< the device hung up or vanished while open
    NoDevice,    ///< the device file exists, but no device answers behind it (ENXIO, ENODEV)
    NotSerial,   ///< the file opened is no serial port (a plain device, a file)
    Other,       ///< any other failure; the OS text says more
};

/// The cause of the last failure of a port object, kept beside its -1 result.
struct CSerialErrorInfo {
    ESerialError eCause = ESerialError::None;
    /// The OS text of the failure (strerror), or our own when no system call failed.
    std::string strText;
    /// The device path tried, or "COMn" when no device was found for the number.
    std::string strDevice;
};

/// Short English name of a cause ("not found", "permission denied", "in use", ...).
const char* SerialErrorName(ESerialError cause);
