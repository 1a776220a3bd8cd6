#include "tests/support/ImageAssembly.h"

#include <cstdio>
#include <iterator>

namespace corvanel::test {

namespace {

std::uint64_t End(const std::pair<const std::uint64_t, std::vector<std::uint8_t>>& run) {
    return run.first + run.second.size();
}

// Byte at `address` of the runs, or -1 when unset.
int ByteAt(const std::map<std::uint64_t, std::vector<std::uint8_t>>& runs, std::uint64_t address) {
    auto it = runs.upper_bound(address);
    if (it == runs.begin()) {
        return -1;
    }
    --it;
    if (address >= End(*it)) {
        return -1;
    }
    return it->second[address - it->first];
}

std::string Describe(std::uint64_t address, int got, int expected) {
    char text[96];
    std::snprintf(text, sizeof text, "at %08llX: got %s%02X, expected %s%02X",
                  static_cast<unsigned long long>(address), got < 0 ? "nothing " : "",
                  got < 0 ? 0 : got, expected < 0 ? "nothing " : "", expected < 0 ? 0 : expected);
    return text;
}

}  // namespace

bool CImageAssembly::Add(std::uint32_t address, const std::uint8_t* data, std::size_t length) {
    const std::uint64_t first = address;
    const std::uint64_t end = first + length;
    if (end > 0x100000000ull) {
        ++m_nOverlaps;
        return false;
    }
    if (length == 0) {
        return true;
    }
    auto next = m_runs.lower_bound(first);
    if (next != m_runs.end() && next->first < end) {
        ++m_nOverlaps;
        return false;
    }
    if (next != m_runs.begin() && End(*std::prev(next)) > first) {
        ++m_nOverlaps;
        return false;
    }
    std::vector<std::uint8_t> bytes(data, data + length);
    std::uint64_t start = first;
    // Join touching neighbours so that equal images have equal runs.
    if (next != m_runs.begin() && End(*std::prev(next)) == first) {
        auto previous = std::prev(next);
        start = previous->first;
        bytes.insert(bytes.begin(), previous->second.begin(), previous->second.end());
        m_runs.erase(previous);
    }
    if (next != m_runs.end() && next->first == end) {
        bytes.insert(bytes.end(), next->second.begin(), next->second.end());
        m_runs.erase(next);
    }
    m_runs.emplace(start, std::move(bytes));
    return true;
}

bool CImageAssembly::AddDataFrame(const std::vector<std::uint8_t>& frame) {
    if (frame.size() < 7 || frame[0] != 0x0F || frame[1] < 5 ||
        frame.size() != static_cast<std::size_t>(frame[1]) + 2) {
        return false;
    }
    unsigned sum = 0;
    for (std::size_t i = 1; i + 1 < frame.size(); ++i) {
        sum += frame[i];
    }
    if (static_cast<std::uint8_t>(0xFFu - (sum & 0xFFu)) != frame.back()) {
        return false;
    }
    const std::uint32_t address = static_cast<std::uint32_t>(frame[2]) << 24 |
                                  static_cast<std::uint32_t>(frame[3]) << 16 |
                                  static_cast<std::uint32_t>(frame[4]) << 8 | frame[5];
    return Add(address, frame.data() + 6, frame.size() - 7);
}

std::size_t CImageAssembly::GetByteCount() const {
    std::size_t count = 0;
    for (const auto& run : m_runs) {
        count += run.second.size();
    }
    return count;
}

std::string CImageAssembly::Compare(const CImageAssembly& expected) const {
    if (m_runs == expected.m_runs) {
        return {};
    }
    // Look for the lowest address where the two differ, checking every run edge and byte.
    std::uint64_t lowest = UINT64_MAX;
    std::string text;
    auto consider = [&](const std::map<std::uint64_t, std::vector<std::uint8_t>>& runs) {
        for (const auto& run : runs) {
            for (std::size_t i = 0; i < run.second.size(); ++i) {
                const std::uint64_t address = run.first + i;
                if (address >= lowest) {
                    break;
                }
                const int got = ByteAt(m_runs, address);
                const int want = ByteAt(expected.m_runs, address);
                if (got != want) {
                    lowest = address;
                    text = Describe(address, got, want);
                    break;
                }
            }
        }
    };
    consider(m_runs);
    consider(expected.m_runs);
    return text;
}

}  // namespace corvanel::test
