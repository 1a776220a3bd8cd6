#pragma once

#include <cstddef>
#include <cstdint>
#include <map>

/// A set of addresses kept as disjoint, non-touching ranges, so that its size follows the
/// number of separate runs given, not the number of bytes: an image read in address order
/// costs one range per gap. Ranges never wrap past FFFFFFFF.
class CAddressRanges {
  public:
    /// Range start -> end (exclusive, up to 2^32).
    using CMap = std::map<std::uint32_t, std::uint64_t>;

    CAddressRanges() = default;
    CAddressRanges(const CAddressRanges&) = delete;
    CAddressRanges& operator=(const CAddressRanges&) = delete;

    /// Adds `length` addresses from `first` on (first + length at most 2^32). The addresses
    /// that were already in the set are added to `overlaps` when it is given.
    void Add(std::uint32_t first, std::size_t length, CAddressRanges* overlaps) {
        const std::uint64_t end = std::uint64_t{first} + length;
        // The common case, a record that follows on from the one before and meets nothing
        // after it, only moves that range's end: no search, no allocation.
        if (m_itLast != m_ranges.end() && m_itLast->second == first && end < m_nNextStart) {
            m_itLast->second = end;
        } else if (length > 0) {
            AddMerging(first, end, overlaps);
        }
    }

    /// True when no address is in the set.
    bool IsEmpty() const { return m_ranges.empty(); }
    /// The ranges in address order.
    const CMap& Ranges() const { return m_ranges; }

  private:
    void AddMerging(std::uint32_t first, std::uint64_t end, CAddressRanges* overlaps);

    CMap m_ranges;
    // The range the last Add ended in (the next record usually follows on from it), and where
    // the range after it starts (2^32 + 1 when there is none): a record that ends before that
    // neither meets nor touches it.
    CMap::iterator m_itLast = m_ranges.end();
    std::uint64_t m_nNextStart = 0;
};
