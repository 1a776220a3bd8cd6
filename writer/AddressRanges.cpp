#include "writer/AddressRanges.h"

#include <algorithm>
#include <iterator>

namespace {

// Past every end a range can have (2^32).
constexpr std::uint64_t kNoNextStart = (std::uint64_t{1} << 32) + 1;

}  // namespace

void CAddressRanges::AddMerging(std::uint32_t first, std::uint64_t end, CAddressRanges* overlaps) {
    auto it = m_ranges.upper_bound(first);
    if (it != m_ranges.begin()) {
        const auto before = std::prev(it);
        if (before->second >= first) {
            it = before;  // it holds or touches `first`
        }
    }
    std::uint32_t mergedFirst = first;
    std::uint64_t mergedEnd = end;
    // Every range that overlaps or touches the new one is taken into it.
    while (it != m_ranges.end() && it->first <= end) {
        const std::uint64_t low = std::max<std::uint64_t>(it->first, first);
        const std::uint64_t high = std::min(it->second, end);
        if (overlaps != nullptr && low < high) {
            overlaps->Add(static_cast<std::uint32_t>(low), static_cast<std::size_t>(high - low),
                          nullptr);
        }
        mergedFirst = std::min(mergedFirst, it->first);
        mergedEnd = std::max(mergedEnd, it->second);
        it = m_ranges.erase(it);
    }
    m_itLast = m_ranges.emplace_hint(it, mergedFirst, mergedEnd);
    m_nNextStart = it == m_ranges.end() ? kNoNextStart : it->first;
}
