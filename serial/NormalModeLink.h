#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "serial/PortResolver.h"
#include "serial/SerialError.h"

/// The system side of a link (serial/SerialBackend.h, as CSerialPortState).
class CNormalModeLinkState;

/// The port of the normal-mode text dialogue that registers the firmware version. Nothing
/// here waits: the dialogue sends a command, sleeps, and takes what has come.
class INormalLink {
  public:
    virtual ~INormalLink() = default;

    /// Opens a port by name ("COM7") or device path; 0, or -1 with nothing held.
    virtual int Open(const std::string& portName) = 0;
    /// Number of bytes waiting in the input queue; -1 on failure.
    virtual int BytesWaiting() = 0;
    /// One read of up to `length` bytes without waiting; the number read (0 when none
    /// were there) or -1 on failure.
    virtual int ReadExactly(std::uint8_t* buffer, int length) = 0;
    /// Sends all `length` bytes; the number written or -1 on failure.
    virtual int Write(const std::uint8_t* bytes, int length) = 0;
    /// Releases the port; harmless when closed.
    virtual void Close() = 0;
};

/// INormalLink on a serial device: exclusive like CSerialPort, 19200 baud 8N1, raw, with
/// every flow control off; its reads never wait.
class CNormalModeLink : public INormalLink {
  public:
    /// A closed link on the system's own calls that finds "COMn" as the system names its
    /// ports (Linux: the per-user COM registry; Windows: the system's COM names).
    CNormalModeLink();
    /// A closed link on a backend's state; each backend's header makes one on other system
    /// calls (tests use fakes).
    explicit CNormalModeLink(std::unique_ptr<CNormalModeLinkState> state);
    /// Closes the link if it is open.
    ~CNormalModeLink() override;
    CNormalModeLink(const CNormalModeLink&) = delete;
    CNormalModeLink& operator=(const CNormalModeLink&) = delete;

    /// Opens "COMn" (Linux: any case, through the resolver) or a device path as it is
    /// (Linux: starting with '/'; Windows: starting with "\\.\"; another name gets "\\.\").
    int Open(const std::string& portName) override;
    /// Bytes in the input queue (FIONREAD; ClearCommError's cbInQue); -1 on failure.
    int BytesWaiting() override;
    /// One non-blocking read; the number of bytes read (0 when none) or -1 on failure.
    int ReadExactly(std::uint8_t* buffer, int length) override;
    /// Sends all bytes, waiting while the driver's queue is full; the count or -1.
    int Write(const std::uint8_t* bytes, int length) override;
    /// Releases the device if one is held.
    void Close() override;

    /// True while a device is held.
    bool IsOpen() const;

    /// Cause of the last failure; None after a successful open.
    ESerialError GetLastError() const { return m_error.eCause; }
    /// OS text of the last failure.
    const std::string& GetLastErrorText() const { return m_error.strText; }
    /// Device path (or port name) of the last failure.
    const std::string& GetLastDevice() const { return m_error.strDevice; }

  private:
    std::unique_ptr<CNormalModeLinkState> m_pState;
    std::string m_strDevice;
    CSerialErrorInfo m_error;
};
