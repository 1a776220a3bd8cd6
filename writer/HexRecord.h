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

/// Why a line is no valid record.
enum class ERecordFault {
    None,
    NoMark,         ///< the line does not begin with the record mark (":", or "S" and a digit)
    TooShort,       ///< shorter than the shortest record of its format
    BadDigit,       ///< nColumn holds a character that is no hex digit
    BadLength,      ///< nFound characters (trailing blanks left out), the count byte needs nNeeded
    CountTooSmall,  ///< an S-record count of nFound, below nNeeded (address and checksum)
    UnknownType,    ///< an S-record type without a layout (S4)
    Checksum,       ///< the checksum byte is nFound, the record needs nNeeded
};

/// A fault and where it lies, for a message that says what is wrong with the line.
struct CRecordFault {
    ERecordFault eKind = ERecordFault::None;
    std::size_t nColumn = 0;  ///< 1-based column of the offending character (BadDigit)
    unsigned nFound = 0;
    unsigned nNeeded = 0;
};

/// Decodes an Intel HEX line (":" count address type data checksum). False when the line
/// has a non-hex digit after the colon, a length other than the count byte gives (trailing
/// blanks allowed), or a wrong checksum (two's complement of the sum of the other bytes);
/// then `pFault`, when given, says which.
bool ParseIntelHexRecord(std::string_view line, CHexRecord& record, CRecordFault* pFault = nullptr);

/// Decodes an S-record line ("S" digit count address data checksum). False when the line
/// has a non-hex digit after the type, a length other than the count byte gives (trailing
/// blanks allowed), a count too small for its address, a type without a known address
/// size (S4), or a wrong checksum (one's complement of the sum of count, address and data);
/// then `pFault`, when given, says which.
bool ParseSRecord(std::string_view line, CHexRecord& record, CRecordFault* pFault = nullptr);
