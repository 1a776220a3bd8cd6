#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

/// Longest path, terminating zero included, that the fixed path buffers of the program hold.
inline constexpr std::size_t kMaxPath = 260;

/// Small number-text and path helpers shared by the whole program. Class-level functions only.
class CCommonProc {
  public:
    CCommonProc() = delete;

    /// Value of the hexadecimal digits at the start of `text`; stops at the first non-digit.
    /// No sign, prefix or suffix; only the last eight digits survive (32-bit wrap).
    static std::uint32_t HexToInt(const char* text);

    /// True when the first `length` bytes of the non-empty `text` are digits of `radix`
    /// (10: a leading minus sign is allowed; 16: either case; any other radix: anything).
    static bool IsDigitsOfRadix(const char* text, int length, int radix);

    /// Writes the running program's directory, with a trailing separator, into `out`
    /// (at least kMaxPath bytes). Bit 0 of `flags` asks for the short form, which on this
    /// platform is the long form. A directory that does not fit is written as an empty text,
    /// never cut short into another path.
    static void GetModuleDirectory(char* out, unsigned flags);

    /// The same, without the length limit.
    static std::string GetModuleDirectory();

    /// True when `path` names an existing directory (`directory` true) or an existing
    /// non-directory (`directory` false). A path with wildcards is judged by its first match.
    static bool PathExists(const char* path, bool directory);
};
