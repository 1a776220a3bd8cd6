#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/SimTypes.h"

/// One fault rule, as parsed from "SELECTOR[#K]:ACTION[,ACTION]...".
///
/// Selectors: start, data, end, any (any frame); MODE?, FV_FR:, FV_FS:, RESET:, cmd (any
/// command; the trailing colon of a command may be left out). "#K" picks the K-th such
/// item received (1-based, counting repeats); without it the rule applies to every one.
///
/// Actions (frames): noreply, badsum, refuse[*N], stop, status=HH, ff; (commands)
/// reply=TEXT; (both) split=T[@N], delay=T, before=HEX, after=HEX, hangup[=T]. T is a time
/// in ms ("20", "20ms") or seconds ("2s"); HEX is byte pairs ("55AA").
struct CFaultRule {
    enum class ESelector { Start, Data, End, AnyFrame, Mode, FwRead, FwSet, Reset, AnyCommand };

    ESelector m_selector = ESelector::AnyFrame;
    unsigned m_nOrdinal = 0;  ///< K of "#K"; 0 matches every item of the selector
    std::string m_strText;    ///< the rule as written, for the trace

    bool m_bNoReply = false;
    bool m_bBadSum = false;
    bool m_bSingleFF = false;
    int m_nStatus = -1;      ///< status byte to answer with; -1 keeps the controller's own
    unsigned m_nRefuse = 0;  ///< refuse this many times in a row (the frame and its re-sends)
    bool m_bSplit = false;
    std::chrono::milliseconds m_splitGap{0};
    std::size_t m_nSplitAt = 0;  ///< bytes in the first piece; 0 means half the reply
    std::chrono::milliseconds m_delay{0};
    std::vector<std::uint8_t> m_before;
    std::vector<std::uint8_t> m_after;
    bool m_bHangup = false;
    std::chrono::milliseconds m_hangupAway{0};  ///< 0: the simulator's default
    bool m_bReply = false;
    std::string m_strReply;  ///< reply text; CR LF is appended

    /// True when the rule names text commands rather than frames.
    bool IsCommandRule() const;
};

/// Parses one rule. On failure returns false and says why in `error`.
bool ParseFaultRule(const std::string& text, CFaultRule& rule, std::string* error);

/// The faults chosen for one received item: the sum of every rule that matched.
struct CFaultActions {
    bool m_bNoReply = false;
    bool m_bBadSum = false;
    bool m_bSingleFF = false;
    int m_nStatus = -1;
    bool m_bSplit = false;
    std::chrono::milliseconds m_splitGap{0};
    std::size_t m_nSplitAt = 0;
    std::chrono::milliseconds m_delay{0};
    std::vector<std::uint8_t> m_before;
    std::vector<std::uint8_t> m_after;
    bool m_bHangup = false;
    std::chrono::milliseconds m_hangupAway{0};
    bool m_bReply = false;
    std::string m_strReply;
    /// The rules that applied, as written, joined by "; " (empty when none did).
    std::string m_strLabel;

    /// True when some rule matched.
    bool Any() const { return !m_strLabel.empty(); }
};

/// The rule list with its counters. Not thread-safe: the simulator's thread owns it.
class CFaultPlan {
  public:
    /// Adds a rule already parsed.
    void Add(const CFaultRule& rule);
    /// Parses and adds a rule; false (nothing added) with `error` on a bad rule.
    bool Add(const std::string& text, std::string* error);
    /// True when no rule has been added.
    bool Empty() const { return m_rules.empty(); }

    /// Counts one received item and returns the faults for it. `bytes` identify the item,
    /// so that "refuse*N" follows the frame through its re-sends.
    CFaultActions Next(ESimItem item, const std::vector<std::uint8_t>& bytes);

  private:
    static constexpr std::size_t kCounters = 9;

    std::vector<CFaultRule> m_rules;
    std::array<unsigned, kCounters> m_counts{};
    std::vector<std::uint8_t> m_refusedBytes;
    unsigned m_nRefuseLeft = 0;
    std::string m_strRefuseLabel;
};

/// Puts the controller's own reply `bytes` on the wire as `faults` say: the single byte FF
/// in its place, stray bytes around it, a delay, a split with a gap, no reply, a hang-up.
CSimReply ShapeReply(std::vector<std::uint8_t> bytes, const CFaultActions& faults);
