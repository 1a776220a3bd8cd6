#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

/// Converts `count` pairs of characters from the start of `text` into bytes, each pair
/// through CCommonProc::HexToInt: a pair with a non-digit converts only up to it, a pair cut
/// short by the end of the text converts what is there, an exhausted text gives 0.
void HexToBytes(std::string_view text, std::uint8_t* out, std::size_t count);

/// Reads `count` (1 to 4) bytes of `text` as hex pairs (HexToBytes), high byte first.
std::uint32_t HexToBigEndian(std::string_view text, std::size_t count);

/// One record line, decoded after it passed every format test.
struct CHexRecord {
    /// Intel HEX: the record type byte. S-record: the type digit (0 to 9).
    std::uint8_t byType = 0;
    /// The count byte as written in the line.
    std::uint8_t byCount = 0;
    /// Intel HEX: the 16-bit address field. S-record: the 2, 3 or 4 address bytes.
    std::uint32_t dwAddress = 0;
    std::size_t nDataLength = 0;
    std::array<std::uint8_t, 255> byData{};
};

/// Decodes an Intel HEX line (":" count address type data checksum). False when the line
/// has a non-hex digit after the colon, a length other than the count byte gives (trailing
/// blanks allowed), or a wrong checksum (two's complement of the sum of the other bytes).
bool ParseIntelHexRecord(std::string_view line, CHexRecord& record);

/// Decodes an S-record line ("S" digit count address data checksum). False when the line
/// has a non-hex digit after the type, a length other than the count byte gives (trailing
/// blanks allowed), a count too small for its address, a type without a known address
/// size (S4), or a wrong checksum (one's complement of the sum of count, address and data).
bool ParseSRecord(std::string_view line, CHexRecord& record);
