#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "sim/SimTypes.h"

/// How the wire between the updater and the controller is emulated.
struct CLinkSetup {
    enum class EKind {
        Ideal,  ///< bytes pass at once
        Uart,   ///< 10 bits per byte at m_nBaud, each way
        Usb,    ///< USB full speed: 64-byte bulk packets, sent at the next 1 ms frame start
    };
    EKind m_kind = EKind::Ideal;
    /// Baud rate of the UART link; 0 takes the mode's own (115200 update, 19200 normal).
    unsigned m_nBaud = 0;
};

/// Parses "ideal", "uart", "uart:BAUD" or "usb"; false with `error` otherwise.
bool ParseLinkSetup(const std::string& text, CLinkSetup& setup, std::string* error);

/// "ideal", "uart:115200", "usb".
std::string DescribeLink(const CLinkSetup& setup, unsigned defaultBaud);

/// Times the bytes of one link, one direction at a time: when bytes handed over together at
/// some moment are through the wire. Each direction keeps its own wire busy in turn, so bytes
/// never overtake each other.
class CLinkPacer {
  public:
    /// `defaultBaud` stands in for a UART setup without a rate; `epoch` anchors the USB
    /// frame grid.
    CLinkPacer(const CLinkSetup& setup, unsigned defaultBaud, SimTime epoch);

    /// The moment each of `count` bytes the updater sent together at `ready` has reached the
    /// controller, in order.
    std::vector<SimTime> Inbound(SimTime ready, std::size_t count) {
        return Pace(ready, count, m_in);
    }
    /// The moment each of `count` bytes the controller sends together at `ready` has reached
    /// the updater, in order.
    std::vector<SimTime> Outbound(SimTime ready, std::size_t count) {
        return Pace(ready, count, m_out);
    }

    /// Wire time of one byte (zero for the ideal and USB links).
    std::chrono::nanoseconds ByteTime() const { return m_byteTime; }

    static constexpr std::chrono::microseconds kUsbFrame{1000};
    /// Largest payload of one full-speed bulk packet.
    static constexpr std::size_t kUsbPacket = 64;
    /// Most 64-byte bulk packets one full-speed frame carries.
    static constexpr unsigned kUsbPacketsPerFrame = 19;

  private:
    // One direction of the wire: until when it is busy, and for USB how many packets the
    // frame starting then carries already.
    struct CWire {
        SimTime m_last;
        unsigned m_nPackets = 0;
    };

    std::vector<SimTime> Pace(SimTime ready, std::size_t count, CWire& wire) const;
    SimTime NextFrame(SimTime ready) const;

    CLinkSetup::EKind m_kind;
    std::chrono::nanoseconds m_byteTime{0};
    SimTime m_epoch;
    CWire m_in;
    CWire m_out;
};
