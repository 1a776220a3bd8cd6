#pragma once

// What the Win32 side of the file layer shares between its files: the failure it keeps for
// FileErrorText, and FILETIME as the layer counts time.

#include <windows.h>

#include <cstdint>

/// Keeps `code` for FileErrorText, sets errno to the nearest errno value and gives false.
bool FailWith(DWORD code);

/// FailWith(GetLastError()).
bool FailWithLastError();

/// Forgets the kept failure: the next errno is the layer's own (a file refused for its kind).
void ForgetFailure();

/// A FILETIME count (100 ns steps from 1601) as nanoseconds since 1970.
inline std::int64_t NanosecondsSince1970(std::int64_t fileTime) {
    constexpr std::int64_t k1601To1970 = 116444736000000000;
    return (fileTime - k1601To1970) * 100;
}

/// The count a FILETIME holds.
inline std::int64_t FileTimeValue(const FILETIME& time) {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) |
                                     time.dwLowDateTime);
}
