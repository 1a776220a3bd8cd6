#pragma once

#include <cstdint>

/// What a port does with its flow control when it is opened.
enum class EFlowControl {
    AsDevice,  ///< hardware flow control as the device had it; never XON/XOFF
    Off,       ///< neither hardware nor software flow control
};

inline constexpr int kNoParity = 0;
inline constexpr int kOddParity = 1;
inline constexpr int kEvenParity = 2;
inline constexpr int kOneStopBit = 0;
inline constexpr int kTwoStopBits = 2;

/// Line settings a port is opened with. Raw binary always; these choose the frame.
struct CLineSettings {
    std::uint32_t BaudRate = 115200;
    int ByteSize = 8;            ///< 5 to 8 data bits
    int Parity = kNoParity;      ///< kNoParity, kOddParity or kEvenParity
    int StopBits = kOneStopBit;  ///< kOneStopBit or kTwoStopBits
    EFlowControl FlowControl = EFlowControl::AsDevice;
};

/// Read and write time-outs in milliseconds. A read of n bytes ends when n bytes have
/// come, or ReadIntervalTimeout after the last byte once one has come, or at
/// ReadTotalTimeoutConstant + ReadTotalTimeoutMultiplier * n. A write has a deadline of
/// WriteTotalTimeoutConstant + WriteTotalTimeoutMultiplier * n; both 0 means none.
struct CCommTimeouts {
    std::uint32_t ReadIntervalTimeout = 10;
    std::uint32_t ReadTotalTimeoutMultiplier = 20;
    std::uint32_t ReadTotalTimeoutConstant = 1000;
    std::uint32_t WriteTotalTimeoutMultiplier = 0;
    std::uint32_t WriteTotalTimeoutConstant = 0;
};
