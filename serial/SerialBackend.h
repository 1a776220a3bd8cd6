#pragma once

// The system side of the port objects. CSerialPort and CNormalModeLink (serial/SerialPort.cpp,
// serial/NormalModeLink.cpp) check the arguments, keep the error record and the open port's
// bookkeeping, and hand only the system calls to a backend: one per platform, in serial/posix/
// and serial/win32/, chosen in CMake. A backend reports a failed call as a CSerialFault; the
// port object adds the device and keeps it.

#include <cstdint>
#include <string>

#include "app/Result.h"
#include "serial/SerialError.h"
#include "serial/SerialSettings.h"

/// A failed system call as a backend reports it: why, and the system's own text.
struct CSerialFault {
    ESerialError eCause = ESerialError::Other;
    /// The OS text of the failure; empty when no system call failed.
    std::string strText;
};

/// Why a port object refuses a call before any system call.
enum class ECallFault {
    NotOpen,      ///< no device is held
    BadArgument,  ///< a negative length, or no buffer for a positive one
};

/// The fault of a refused call, with the system's text for it (POSIX: EBADF, EINVAL; Windows:
/// ERROR_INVALID_HANDLE, ERROR_INVALID_PARAMETER). One definition per platform.
CSerialFault CallFault(ECallFault fault);

/// Fills `error` with `fault` and the device, then -1: the result of a call that failed.
int FailSerial(CSerialErrorInfo& error, const CSerialFault& fault, const std::string& device);

/// Fills `error` for a port name or number that names no device: NotFound, with `why` (or
/// `fallback` when the resolver gave no reason) and the name as the device. Returns -1.
int FailNotFound(CSerialErrorInfo& error, const std::string& why, const char* fallback,
                 const std::string& name);

/// 0 when a read or write may go on; -1 with `error` filled when no device is held or the
/// buffer and length do not fit together.
int CheckCall(bool open, const void* buffer, int length, CSerialErrorInfo& error,
              const std::string& device);

/// One read or write of `length` bytes: refused by CheckCall, 0 at once for no bytes, else
/// `call(fault)` on the backend, with its failure kept in `error`.
template <typename Call>
int Transfer(bool open, const void* buffer, int length, CSerialErrorInfo& error,
             const std::string& device, Call call) {
    if (CheckCall(open, buffer, length, error, device) != 0) {
        return -1;
    }
    if (length == 0) {
        return 0;
    }
    CSerialFault fault;
    const int result = call(fault);
    return result < 0 ? FailSerial(error, fault, device) : result;
}

/// The backend of CSerialPort: what it keeps of an open port, and the system calls on it.
/// Lengths reaching it are positive and its buffers valid; each call that fails returns -1
/// (or false) with `fault` filled.
class CSerialPortState {
  public:
    virtual ~CSerialPortState() = default;

    /// The device COMn names; fails when none.
    virtual CResult<std::string> DeviceOfPort(int port) = 0;
    /// The device a caller's path names, as the system opens it.
    virtual std::string DevicePath(const std::string& path) = 0;
    /// Opens `device` exclusively, sets `line` and `timeouts`; false leaves nothing held.
    virtual bool Open(const std::string& device, const CLineSettings& line,
                      const CCommTimeouts& timeouts, CSerialFault& fault) = 0;
    /// True while a device is held.
    virtual bool IsOpen() const = 0;
    /// Reads up to `length` bytes within the total deadline and the gap of `timeouts`.
    virtual int Read(std::uint8_t* buffer, int length, const CCommTimeouts& timeouts,
                     CSerialFault& fault) = 0;
    /// Reads up to `length` bytes with only the gap of `timeouts`, from now and then from each
    /// byte.
    virtual int ReadContinue(std::uint8_t* buffer, int length, const CCommTimeouts& timeouts,
                             CSerialFault& fault) = 0;
    /// Writes all `length` bytes within the write deadline of `timeouts`; the count taken.
    virtual int Write(const std::uint8_t* buffer, int length, const CCommTimeouts& timeouts,
                      CSerialFault& fault) = 0;
    /// Drops the bytes waiting in the input queue.
    virtual void DiscardInput() = 0;
    /// Releases the device; harmless when none is held.
    virtual void Close() = 0;
};

/// The backend of CNormalModeLink (see CSerialPortState). Nothing here waits for a byte.
class CNormalModeLinkState {
  public:
    virtual ~CNormalModeLinkState() = default;

    /// The device a port name names; fails when none. `name` is not empty.
    virtual CResult<std::string> DeviceOfName(const std::string& name) = 0;
    /// Opens `device` exclusively and sets `line`, every flow control off; false leaves
    /// nothing held.
    virtual bool Open(const std::string& device, const CLineSettings& line,
                      CSerialFault& fault) = 0;
    /// True while a device is held.
    virtual bool IsOpen() const = 0;
    /// Bytes in the input queue.
    virtual int BytesWaiting(CSerialFault& fault) = 0;
    /// One read of up to `length` bytes of those already there; 0 when none are.
    virtual int Read(std::uint8_t* buffer, int length, CSerialFault& fault) = 0;
    /// Writes all `length` bytes, waiting while the driver's queue is full; the count.
    virtual int Write(const std::uint8_t* bytes, int length, CSerialFault& fault) = 0;
    /// Releases the device; harmless when none is held.
    virtual void Close() = 0;
};
