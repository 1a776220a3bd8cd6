#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

/// What a port does with its flow control when it is opened.
enum class EFlowControl {
    AsDevice,  ///< as the device had it: hardware flow control (Linux: never XON/XOFF;
               ///< Windows: every flow-control field of the driver's DCB)
    Off,       ///< neither hardware nor software flow control
};

inline constexpr int kNoParity = 0;
inline constexpr int kOddParity = 1;
inline constexpr int kEvenParity = 2;
inline constexpr int kOneStopBit = 0;
inline constexpr int kTwoStopBits = 2;

/// Line settings a port is opened with. Raw binary always; these choose the frame. The
/// defaults are the update-mode loader's line.
struct CLineSettings {
    std::uint32_t BaudRate = 115200;
    int ByteSize = 8;            ///< 5 to 8 data bits
    int Parity = kNoParity;      ///< kNoParity, kOddParity or kEvenParity
    int StopBits = kOneStopBit;  ///< kOneStopBit or kTwoStopBits
    EFlowControl FlowControl = EFlowControl::AsDevice;
};

/// Read and write time-outs in milliseconds; the defaults are the firmware write's. A read of n
/// bytes ends when n bytes have come, or ReadIntervalTimeout after the last byte once one has come,
/// or at ReadTotalTimeoutConstant + ReadTotalTimeoutMultiplier * n. A write has a deadline of
/// WriteTotalTimeoutConstant + WriteTotalTimeoutMultiplier * n; both 0 means none.
struct CCommTimeouts {
    std::uint32_t ReadIntervalTimeout = 10;
    std::uint32_t ReadTotalTimeoutMultiplier = 20;
    std::uint32_t ReadTotalTimeoutConstant = 1000;
    std::uint32_t WriteTotalTimeoutMultiplier = 0;
    std::uint32_t WriteTotalTimeoutConstant = 0;
};

// The two lines and the time-outs, once for every backend.

/// The update-mode loader's line: 115200 baud 8N1, flow control as the device had it.
inline constexpr CLineSettings kWriterLine{};

/// The normal mode's line: 19200 baud 8N1, no flow control of any kind.
inline constexpr CLineSettings kNormalModeLine{.BaudRate = 19200, .FlowControl = EFlowControl::Off};

/// The firmware write's time-outs: a 10 ms gap, 1000 ms + 20 ms per requested byte for a
/// read, no write time-out.
inline constexpr CCommTimeouts kWriterTimeouts{};

/// The longest a read of `length` bytes may take: ReadTotalTimeoutConstant +
/// ReadTotalTimeoutMultiplier * length; none when both are 0.
std::optional<std::chrono::milliseconds> ReadTotalTimeout(const CCommTimeouts& timeouts,
                                                          int length);

/// The longest a write of `length` bytes may take: WriteTotalTimeoutConstant +
/// WriteTotalTimeoutMultiplier * length; none when both are 0.
std::optional<std::chrono::milliseconds> WriteTotalTimeout(const CCommTimeouts& timeouts,
                                                           int length);
