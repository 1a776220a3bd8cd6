#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace corvanel::test {

/// One Intel HEX record line, without line end: ":" count address type data checksum
/// (two's complement of the sum of the other bytes), upper-case hex.
std::string IntelHexLine(std::uint8_t type, std::uint16_t address,
                         const std::vector<std::uint8_t>& data);

/// Intel HEX data record (type 00).
std::string IntelHexData(std::uint16_t address, const std::vector<std::uint8_t>& data);

/// Intel HEX extended segment (type 02) or extended linear (type 04) address record.
std::string IntelHexBase(std::uint8_t type, std::uint16_t base);

/// The Intel HEX end record ":00000001FF".
std::string IntelHexEnd();

/// One S-record line, without line end: "S" type count address data checksum (one's
/// complement of the sum of count, address and data). The address takes the bytes its type
/// gives (S0, S1, S5, S9: 2; S2, S6, S8: 3; S3, S7: 4).
std::string SRecordLine(int type, std::uint32_t address, const std::vector<std::uint8_t>& data);

/// `count` bytes counting up from `first` (wrapping at 256): 01 02 03 ...
std::vector<std::uint8_t> CountingBytes(std::size_t count, std::uint8_t first = 1);

/// The lines joined, each ending in `lineEnd`.
std::string JoinLines(const std::vector<std::string>& lines, const std::string& lineEnd = "\n");

}  // namespace corvanel::test
