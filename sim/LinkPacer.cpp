#include "sim/LinkPacer.h"

#include <algorithm>
#include <charconv>

bool ParseLinkSetup(const std::string& text, CLinkSetup& setup, std::string* error) {
    setup = CLinkSetup{};
    if (text == "ideal") {
        return true;
    }
    if (text == "usb") {
        setup.m_kind = CLinkSetup::EKind::Usb;
        return true;
    }
    if (text == "uart") {
        setup.m_kind = CLinkSetup::EKind::Uart;
        return true;
    }
    if (text.starts_with("uart:")) {
        const char* begin = text.data() + 5;
        const char* end = text.data() + text.size();
        unsigned baud = 0;
        auto [ptr, ec] = std::from_chars(begin, end, baud);
        // Beyond 12 Mbit/s a byte takes under a microsecond: nothing left to emulate.
        if (ec == std::errc() && ptr == end && baud >= 50 && baud <= 12'000'000) {
            setup.m_kind = CLinkSetup::EKind::Uart;
            setup.m_nBaud = baud;
            return true;
        }
    }
    if (error) {
        *error = "bad link '" + text + "' (ideal, uart, uart:BAUD with BAUD 50..12000000, usb)";
    }
    return false;
}

std::string DescribeLink(const CLinkSetup& setup, unsigned defaultBaud) {
    switch (setup.m_kind) {
        case CLinkSetup::EKind::Uart:
            return "uart:" + std::to_string(setup.m_nBaud != 0 ? setup.m_nBaud : defaultBaud);
        case CLinkSetup::EKind::Usb:
            return "usb";
        default:
            return "ideal";
    }
}

CLinkPacer::CLinkPacer(const CLinkSetup& setup, unsigned defaultBaud, SimTime epoch)
    : m_kind(setup.m_kind), m_epoch(epoch), m_in{epoch}, m_out{epoch} {
    if (m_kind == CLinkSetup::EKind::Uart) {
        const unsigned baud = setup.m_nBaud != 0 ? setup.m_nBaud : std::max(defaultBaud, 1u);
        // A start bit, eight data bits and a stop bit.
        m_byteTime = std::chrono::nanoseconds((10'000'000'000LL + baud / 2) / baud);
    }
}

SimTime CLinkPacer::NextFrame(SimTime ready) const {
    // Data handed over during a frame, or right at its start, waits for the next one.
    const auto sinceEpoch = std::max(ready, m_epoch) - m_epoch;
    return m_epoch + (sinceEpoch / kUsbFrame + 1) * kUsbFrame;
}

std::vector<SimTime> CLinkPacer::Pace(SimTime ready, std::size_t count, CWire& wire) const {
    std::vector<SimTime> due;
    due.reserve(count);
    if (m_kind == CLinkSetup::EKind::Uart) {
        for (std::size_t i = 0; i < count; ++i) {
            wire.m_last = std::max(ready, wire.m_last) + m_byteTime;
            due.push_back(wire.m_last);
        }
    } else if (m_kind == CLinkSetup::EKind::Usb) {
        // The bytes go as whole bulk packets (the last one short), each packet at one moment:
        // the updater's driver hands a packet on at once, so a reply never reaches it in bits.
        // Packets share a frame up to the bus's limit and never overtake earlier ones.
        for (std::size_t sent = 0; sent < count; sent += kUsbPacket) {
            SimTime frame = NextFrame(ready);
            if (frame < wire.m_last) {
                frame = wire.m_last;
            }
            if (frame == wire.m_last && wire.m_nPackets >= kUsbPacketsPerFrame) {
                frame += kUsbFrame;
            }
            if (frame != wire.m_last) {
                wire.m_last = frame;
                wire.m_nPackets = 0;
            }
            ++wire.m_nPackets;
            due.insert(due.end(), std::min(kUsbPacket, count - sent), frame);
        }
    } else {
        due.assign(count, ready);
    }
    return due;
}
