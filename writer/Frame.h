#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// Frames of the update-mode loader: command, count, payload, checksum. The count byte
// gives the number of bytes after itself, the checksum included; multi-byte numbers
// travel high byte first.

inline constexpr std::uint8_t kCmdStart = 0x00;
inline constexpr std::uint8_t kCmdData = 0x0F;
inline constexpr std::uint8_t kCmdEnd = 0xF0;

inline constexpr std::uint8_t kStatusAck = 0x00;
inline constexpr std::uint8_t kStatusResend = 0x0F;
inline constexpr std::uint8_t kStatusStopped = 0xF0;

/// Most data bytes one data frame carries (the count byte holds n + 5).
inline constexpr std::size_t kMaxBlockData = 250;
/// Longest frame the writer sends.
inline constexpr std::size_t kMaxFrame = kMaxBlockData + 7;
inline constexpr std::size_t kStartFrameLength = 14;
inline constexpr std::size_t kEndFrameLength = 4;

/// 0xFF minus the 8-bit sum of `length` bytes from `data`.
std::uint8_t CheckSum(const std::uint8_t* data, std::size_t length);

/// Reverses the byte order of a 32-bit value.
std::uint32_t SwapDword(std::uint32_t value);

/// Builds the 14-byte start frame naming the write window [areaStart, areaEnd].
void MakeRecordStart(std::uint8_t* frame, std::uint32_t areaStart, std::uint32_t areaEnd);

/// Builds the 4-byte end frame F0 02 00 FD.
void MakeRecordEnd(std::uint8_t* frame);

/// Builds a data frame for `length` (at most kMaxBlockData) bytes at `address`;
/// returns the frame's length, length + 7.
std::size_t MakeRecordData(std::uint8_t* frame, std::uint32_t address, const std::uint8_t* data,
                           std::size_t length);
