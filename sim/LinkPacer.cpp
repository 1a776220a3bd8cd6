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
    : m_kind(setup.m_kind), m_epoch(epoch), m_lastIn(epoch), m_lastOut(epoch) {
    if (m_kind == CLinkSetup::EKind::Uart) {
        const unsigned baud = setup.m_nBaud != 0 ? setup.m_nBaud : std::max(defaultBaud, 1u);
        // A start bit, eight data bits and a stop bit.
        m_byteTime = std::chrono::nanoseconds((10'000'000'000LL + baud / 2) / baud);
    }
}

SimTime CLinkPacer::Pace(SimTime ready, SimTime& last) const {
    SimTime due = ready;
    if (m_kind == CLinkSetup::EKind::Uart) {
        due = std::max(ready, last) + m_byteTime;
    } else if (m_kind == CLinkSetup::EKind::Usb) {
        // Data handed over during a frame moves at the next frame's start.
        const auto sinceEpoch = std::max(ready, m_epoch) - m_epoch;
        const auto frames = sinceEpoch / kUsbFrame + 1;
        due = std::max(m_epoch + frames * kUsbFrame, last);
    }
    last = due;
    return due;
}
