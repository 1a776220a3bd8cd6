#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace corvanel::test {

/// A sparse memory image put together from pieces (address + bytes), such as the blocks
/// a reader hands out or the data frames a write sends. Every byte may be set only once:
/// a piece that touches a byte already set is counted as an overlap and left out.
class CImageAssembly {
  public:
    /// Adds `length` bytes at `address`. False when the piece overlaps what is there or runs
    /// past FFFFFFFF.
    bool Add(std::uint32_t address, const std::uint8_t* data, std::size_t length);
    bool Add(std::uint32_t address, const std::vector<std::uint8_t>& data) {
        return Add(address, data.data(), data.size());
    }

    /// Adds the block a data frame carries (0F, count, address, data, checksum). False when
    /// the bytes are no well-formed data frame or the block overlaps.
    bool AddDataFrame(const std::vector<std::uint8_t>& frame);

    /// Number of pieces refused because they overlapped or ran past FFFFFFFF.
    std::size_t GetOverlaps() const { return m_nOverlaps; }
    /// Number of bytes set.
    std::size_t GetByteCount() const;
    /// Contiguous runs, keyed by their first address.
    const std::map<std::uint64_t, std::vector<std::uint8_t>>& GetRuns() const { return m_runs; }

    /// Empty when both images hold the same bytes at the same addresses; otherwise a short
    /// description of the first difference.
    std::string Compare(const CImageAssembly& expected) const;

  private:
    std::map<std::uint64_t, std::vector<std::uint8_t>> m_runs;
    std::size_t m_nOverlaps = 0;
};

}  // namespace corvanel::test
