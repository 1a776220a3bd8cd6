#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

/// Longest path, terminating zero included, that the fixed path buffers of the program hold.
inline constexpr std::size_t kMaxPath = 260;

namespace commonproc_detail {
// Value of each byte as a hex digit, or -1: one lookup per character on the hot paths.
constexpr std::array<std::int8_t, 256> MakeHexDigitTable() {
    std::array<std::int8_t, 256> table{};
    for (std::int8_t& entry : table) {
        entry = -1;
    }
    for (int i = 0; i < 10; ++i) {
        table[static_cast<std::size_t>('0' + i)] = static_cast<std::int8_t>(i);
    }
    for (int i = 0; i < 6; ++i) {
        table[static_cast<std::size_t>('A' + i)] = static_cast<std::int8_t>(10 + i);
        table[static_cast<std::size_t>('a' + i)] = static_cast<std::int8_t>(10 + i);
    }
    return table;
}
inline constexpr std::array<std::int8_t, 256> kHexDigitValue = MakeHexDigitTable();
}  // namespace commonproc_detail

/// Small number-text and path helpers shared by the whole program. Class-level functions only.
class CCommonProc {
  public:
    CCommonProc() = delete;

    /// Value of `c` as a hexadecimal digit (either case), or -1 when it is none.
    static constexpr int HexDigitValue(char c) {
        return commonproc_detail::kHexDigitValue[static_cast<unsigned char>(c)];
    }

    /// Value of the hexadecimal digits at the start of `text`; stops at the first non-digit.
    /// No sign, prefix or suffix; only the last eight digits survive (32-bit wrap).
    static std::uint32_t HexToInt(const char* text);

    /// True when the first `length` bytes of the non-empty `text` are digits of `radix`
    /// (10: a leading minus sign is allowed; 16: either case; any other radix: anything).
    static bool IsDigitsOfRadix(const char* text, int length, int radix);

    /// Writes the running program's directory (UTF-8), with a trailing separator, into `out`
    /// (at least kMaxPath bytes). Bit 0 of `flags` asks for the short form: Windows' 8.3 form
    /// where the volume keeps one, else (and on Linux, which has none) the long form. A
    /// directory that does not fit is written as an empty text, never cut short into another
    /// path.
    static void GetModuleDirectory(char* out, unsigned flags);

    /// The same in the long form, without the length limit.
    static std::string GetModuleDirectory();

    /// True when `path` (UTF-8) names an existing directory (`directory` true) or an existing
    /// non-directory (`directory` false). A path with wildcards is judged by its first match.
    static bool PathExists(const char* path, bool directory);
};
