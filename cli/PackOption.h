#pragma once

// --pack[=N] of the commands that write or show a write: one spec and one reading, so that every
// command takes it the same way.

#include <cstddef>
#include <string>

#include "cli/Options.h"

/// The block limit of --pack given alone: one 64-byte full-speed USB packet per frame.
inline constexpr std::size_t kDefaultPackLimit = 57;

/// Checks --pack's value: a decimal number from 1 to 250.
bool CheckPackValue(const std::string& value, std::string& problem);

/// The --pack option of a command whose number for it is `id`.
constexpr COptionSpec PackOption(int id, const char* help) {
    return {id,   "--pack", nullptr,        "N", "a number of bytes from 1 to 250",
            help, 0,        CheckPackValue, true};
}

/// The block limit the scanned --pack asks for: 0 when it was not given (the reader's own
/// blocks), kDefaultPackLimit for --pack alone, N for --pack=N (checked by the scan).
std::size_t PackLimit(const CScannedOptions& scanned, int id);
