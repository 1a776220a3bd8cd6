#pragma once

#include <chrono>
#include <string>

#include "sim/SimTypes.h"

/// How the wire between the updater and the controller is emulated.
struct CLinkSetup {
    enum class EKind {
        Ideal,  ///< bytes pass at once
        Uart,   ///< 10 bits per byte at m_nBaud, each way
        Usb,    ///< USB full speed: data moves at 1 ms frame starts (no per-frame byte limit)
    };
    EKind m_kind = EKind::Ideal;
    /// Baud rate of the UART link; 0 takes the mode's own (115200 update, 19200 normal).
    unsigned m_nBaud = 0;
};

/// Parses "ideal", "uart", "uart:BAUD" or "usb"; false with `error` otherwise.
bool ParseLinkSetup(const std::string& text, CLinkSetup& setup, std::string* error);

/// "ideal", "uart:115200", "usb".
std::string DescribeLink(const CLinkSetup& setup, unsigned defaultBaud);

/// Times the bytes of one link, one direction at a time: when a byte handed over at some
/// moment is through the wire. Each direction keeps its own wire busy in turn, so bytes
/// never overtake each other.
class CLinkPacer {
  public:
    /// `defaultBaud` stands in for a UART setup without a rate; `epoch` anchors the USB
    /// frame grid.
    CLinkPacer(const CLinkSetup& setup, unsigned defaultBaud, SimTime epoch);

    /// The moment a byte the updater sent at `ready` has reached the controller.
    SimTime Inbound(SimTime ready) { return Pace(ready, m_lastIn); }
    /// The moment a byte the controller sends at `ready` has reached the updater.
    SimTime Outbound(SimTime ready) { return Pace(ready, m_lastOut); }

    /// Wire time of one byte (zero for the ideal and USB links).
    std::chrono::nanoseconds ByteTime() const { return m_byteTime; }

    static constexpr std::chrono::microseconds kUsbFrame{1000};

  private:
    SimTime Pace(SimTime ready, SimTime& last) const;

    CLinkSetup::EKind m_kind;
    std::chrono::nanoseconds m_byteTime{0};
    SimTime m_epoch;
    SimTime m_lastIn;
    SimTime m_lastOut;
};
