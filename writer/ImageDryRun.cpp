#include "writer/ImageDryRun.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "writer/AddressRanges.h"
#include "writer/ImageMainPass.h"
#include "writer/LineSource.h"
#include "writer/Results.h"

namespace {

// First read: which addresses are given, and which of them more than once.
class CGivenAddresses : public IRecordSink {
  public:
    bool Take(std::uint32_t address, const std::uint8_t* /*data*/, std::size_t length,
              std::uint64_t /*line*/) override {
        m_given.Add(address, length, &m_repeated);
        return true;
    }
    const CAddressRanges& Repeated() const { return m_repeated; }

  private:
    CAddressRanges m_given;
    CAddressRanges m_repeated;
};

// An address given two different values: the later record's value and the earlier one.
struct CConflict {
    std::uint32_t dwAddress = 0;
    std::uint8_t byFirst = 0;
    std::uint8_t byLater = 0;
};

// Second read, only when some address was given more than once: the first value given to
// each such address, held against every later one.
class CRepeatedValues : public IRecordSink {
  public:
    explicit CRepeatedValues(const CAddressRanges& repeated) {
        for (const auto& [first, end] : repeated.Ranges()) {
            const std::size_t length = static_cast<std::size_t>(end - first);
            m_runs.push_back(
                {first, end, std::vector<std::uint8_t>(length), std::vector<bool>(length)});
        }
    }

    bool Take(std::uint32_t address, const std::uint8_t* data, std::size_t length,
              std::uint64_t /*line*/) override {
        const std::uint64_t end = std::uint64_t{address} + length;
        // Runs are disjoint and in order: the first one that ends after `address` on.
        auto run = std::upper_bound(m_runs.begin(), m_runs.end(), address,
                                    [](std::uint32_t a, const CRun& r) { return a < r.nEnd; });
        for (; run != m_runs.end() && run->dwFirst < end; ++run) {
            const std::uint64_t high = std::min(run->nEnd, end);
            for (std::uint64_t at = std::max<std::uint64_t>(run->dwFirst, address); at < high;
                 ++at) {
                const std::size_t index = static_cast<std::size_t>(at - run->dwFirst);
                const std::uint8_t value = data[at - address];
                if (!run->seen[index]) {
                    run->seen[index] = true;
                    run->values[index] = value;
                } else if (run->values[index] != value) {
                    m_conflict = {static_cast<std::uint32_t>(at), run->values[index], value};
                    m_bConflict = true;
                    return false;
                }
            }
        }
        return true;
    }
    bool HasConflict() const { return m_bConflict; }
    const CConflict& Conflict() const { return m_conflict; }

  private:
    struct CRun {
        std::uint32_t dwFirst;
        std::uint64_t nEnd;
        std::vector<std::uint8_t> values;
        std::vector<bool> seen;
    };
    std::vector<CRun> m_runs;
    bool m_bConflict = false;
    CConflict m_conflict;
};

// Third read, on a refusal only: the line of the first record that gives `address`.
class CFirstGiver : public IRecordSink {
  public:
    explicit CFirstGiver(std::uint32_t address) : m_dwAddress(address) {}
    bool Take(std::uint32_t address, const std::uint8_t* /*data*/, std::size_t length,
              std::uint64_t line) override {
        if (m_dwAddress >= address && m_dwAddress - address < length) {
            m_nLine = line;
            return false;  // found: no need to read further
        }
        return true;
    }
    std::uint64_t Line() const { return m_nLine; }

  private:
    std::uint32_t m_dwAddress;
    std::uint64_t m_nLine = 0;
};

int ReadWith(CLineSource& source, CMainPass& pass, bool intelHex, IRecordSink& sink) {
    source.Rewind();
    pass.Reset(intelHex);
    pass.SetSink(&sink);
    CBlock block;
    int next = kNextBlock;
    while (next == kNextBlock) {
        next = pass.Next(source, block);
    }
    pass.SetSink(nullptr);
    return next;
}

std::string Hex2(std::uint8_t value) {
    char text[4];
    std::snprintf(text, sizeof text, "%02X", static_cast<unsigned>(value));
    return text;
}

}  // namespace

int RunDryRun(CLineSource& source, CMainPass& pass, bool intelHex, CImageNote& refusal) {
    CGivenAddresses given;
    int result = ReadWith(source, pass, intelHex, given);
    refusal = pass.GetRefusal();
    if (given.Repeated().IsEmpty()) {
        return result;
    }
    // Up to a stop of the first read, the second read meets the same records; a conflict
    // before the stop is the first fault in file order.
    CRepeatedValues values(given.Repeated());
    result = ReadWith(source, pass, intelHex, values);
    refusal = pass.GetRefusal();
    if (!values.HasConflict()) {
        return result;
    }
    const CConflict& conflict = values.Conflict();
    CFirstGiver firstGiver(conflict.dwAddress);
    ReadWith(source, pass, intelHex, firstGiver);
    refusal.strText = "address " + Hex8(conflict.dwAddress) + " was given " +
                      Hex2(conflict.byFirst) + " on line " + std::to_string(firstGiver.Line()) +
                      "; this record gives " + Hex2(conflict.byLater);
    return kResultFormatError;
}
