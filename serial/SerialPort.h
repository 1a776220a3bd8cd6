#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "serial/PortResolver.h"
#include "serial/SerialError.h"
#include "serial/SerialLink.h"
#include "serial/SerialSettings.h"

/// The system side of a port (serial/SerialBackend.h): a descriptor and the system calls
/// behind it (serial/posix/), or a handle and the Win32 calls (serial/win32/).
class CSerialPortState;

/// The serial port of the firmware write: opens COMn (or a device path) exclusively at
/// 115200 baud 8N1, raw binary, and reads and writes with fixed time-outs. Reports by its
/// results only; the cause of the last failure is kept for the tools to show.
class CSerialPort : public ISerialLink {
  public:
    /// A closed port on the system's own calls that finds COMn as the system numbers its
    /// ports (Linux: the per-user COM registry; Windows: the system's COM names).
    CSerialPort();
    /// A closed port on a backend's state; each backend's header makes one on other system
    /// calls (tests use fakes).
    explicit CSerialPort(std::unique_ptr<CSerialPortState> state);
    /// Closes the port if it is open.
    ~CSerialPort() override;
    CSerialPort(const CSerialPort&) = delete;
    CSerialPort& operator=(const CSerialPort&) = delete;

    /// Opens COM`port` and configures it. Returns 0, or -1 with nothing held, GetPort() 0 and
    /// the cause kept (NotFound when no device has that number).
    int Open(int port);

    /// Opens the device at `devicePath` and configures it; GetPort() then returns `port`
    /// (0 when the caller has no COM number for the device). Returns 0 or -1 like Open(int).
    int Open(const std::string& devicePath, int port = 0);

    /// Reads up to `length` bytes: returns once `length` bytes have come, or once
    /// ReadIntervalTimeout (10 ms) passes without a byte after the first, or with 0 at
    /// ReadTotalTimeoutConstant + ReadTotalTimeoutMultiplier * length (1000 + 20 * length
    /// ms) when none came. -1 when not open or the device failed or hung up.
    int Read(std::uint8_t* buffer, int length) override;

    /// Sends all `length` bytes, waiting while the driver's queue is full; returns the
    /// number written, or -1 on failure.
    int Write(const std::uint8_t* buffer, int length) override;

    /// Reads up to `length` bytes with only the 10 ms gap as limit, measured from this call
    /// and then from each byte; 0 when none came, -1 on failure.
    int ReadContinue(std::uint8_t* buffer, int length) override;

    /// Drops every byte that has come and was not read yet.
    void DiscardInput() override;

    /// Releases the port if one is held; harmless on a closed port.
    void Close();

    /// The COM number of the open port; 0 when closed.
    int GetPort() const { return m_nPort; }

    /// True while a device is held.
    bool IsOpen() const;

    /// The line settings applied by the last successful open.
    const CLineSettings& GetLineSettings() const { return m_line; }

    /// The time-outs reads and writes use; Open sets the defaults of CCommTimeouts.
    const CCommTimeouts& GetTimeouts() const { return m_timeouts; }

    /// Replaces the time-outs of later reads and writes, until the next Open. An interval of 0
    /// turns the gap off; total time-outs of 0 turn the deadline off.
    void SetTimeouts(const CCommTimeouts& timeouts) { m_timeouts = timeouts; }

    /// Cause of the last failure; None after a successful open.
    ESerialError GetLastError() const { return m_error.eCause; }
    bool IsGone() const override { return m_error.eCause == ESerialError::Gone; }
    /// OS text of the last failure.
    const std::string& GetLastErrorText() const { return m_error.strText; }
    /// Device path (or "COMn") of the last failure.
    const std::string& GetLastDevice() const { return m_error.strDevice; }

  private:
    std::unique_ptr<CSerialPortState> m_pState;
    CLineSettings m_line;
    CCommTimeouts m_timeouts;
    /// The n of COMn while open; 0 when closed.
    int m_nPort = 0;
    std::string m_strDevice;
    CSerialErrorInfo m_error;
};
