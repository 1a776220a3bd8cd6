#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "writer/ImageReader.h"

namespace corvanel::test {

/// The controller's write window.
inline constexpr std::uint32_t kWindowStart = 0xFFF80000u;
inline constexpr std::uint32_t kWindowEnd = 0xFFFFDFFFu;

// Short names for the record lines of the case tables; the data are counting bytes.
/// Intel HEX data record of `length` bytes counting up from `first`.
std::string D(std::uint16_t address, std::size_t length, std::uint8_t first);
/// Intel HEX extended linear address record.
std::string Ext(std::uint16_t base);
/// S-record of `type` with `length` bytes counting up from `first`.
std::string S(int type, std::uint32_t address, std::size_t length, std::uint8_t first);

/// A block as "FFF80000: 01 02 03" (address, then the data bytes).
std::string BlockText(const CBlock& block);

/// The expected text of a block of `length` counting bytes starting with `first` at `address`.
std::string Blk(std::uint32_t address, std::size_t length, std::uint8_t first);

/// How a run ended: "END", or "STOP -4" and the like.
std::string EndText(int result);

/// Calls `next` until the end or a stop: the text of every block, then EndText of the last
/// result. Gives up (and says so) after `limit` blocks, so that a loop cannot hang a test.
std::vector<std::string> Drain(const std::function<int(CBlock&)>& next, std::size_t limit = 100000);

}  // namespace corvanel::test
