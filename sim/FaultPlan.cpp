/*
 * Picks the faults for each received item and bends the reply to match. Next raises the counters,
 * carries on a refusal still running, then merges the matching rules, in the order they were
 * added, into one CFaultActions. ShapeReply turns those faults and the reply bytes into timed
 * pieces or a hang-up. Next has to run once per received item, since each call moves the counters
 * that "#K" is compared with.
 */
#include "sim/FaultPlan.h"

#include <algorithm>
#include <utility>

namespace {

using ESelector = CFaultRule::ESelector;

// The enum value is the index into m_counts, so a selector added to ESelector needs kCounters
// raised with it.
std::size_t CounterOf(ESelector selector) {
    return static_cast<std::size_t>(selector);
}

bool Selects(ESelector selector, ESimItem item) {
    switch (selector) {
        case ESelector::Start:
            return item == ESimItem::Start;
        case ESelector::Data:
            return item == ESimItem::Data;
        case ESelector::End:
            return item == ESimItem::End;
        case ESelector::AnyFrame:
            return IsFrameItem(item);
        case ESelector::Mode:
            return item == ESimItem::Mode;
        case ESelector::FwRead:
            return item == ESimItem::FwRead;
        case ESelector::FwSet:
            return item == ESimItem::FwSet;
        case ESelector::Reset:
            return item == ESimItem::Reset;
        case ESelector::AnyCommand:
            return !IsFrameItem(item);
    }
    return false;
}

void AddLabel(std::string& label, const std::string& text) {
    label += label.empty() ? "" : "; ";
    label += text;
}

// Flags add up and delays sum: delay=20 and delay=5 give 25 ms. Stray bytes follow one another in
// rule order. Status, split, hang-up time and reply text hold one value, so the last rule that
// sets them wins, even over the 0x0F of a running refusal.
void Merge(const CFaultRule& rule, CFaultActions& out) {
    out.m_bNoReply |= rule.m_bNoReply;
    out.m_bBadSum |= rule.m_bBadSum;
    out.m_bSingleFF |= rule.m_bSingleFF;
    if (rule.m_nStatus >= 0) {
        out.m_nStatus = rule.m_nStatus;
    }
    if (rule.m_bSplit) {
        out.m_bSplit = true;
        out.m_splitGap = rule.m_splitGap;
        out.m_nSplitAt = rule.m_nSplitAt;
    }
    out.m_delay += rule.m_delay;
    out.m_before.insert(out.m_before.end(), rule.m_before.begin(), rule.m_before.end());
    out.m_after.insert(out.m_after.end(), rule.m_after.begin(), rule.m_after.end());
    if (rule.m_bHangup) {
        out.m_bHangup = true;
        out.m_hangupAway = rule.m_hangupAway;
    }
    if (rule.m_bReply) {
        out.m_bReply = true;
        out.m_strReply = rule.m_strReply;
    }
    AddLabel(out.m_strLabel, rule.m_strText);
}

}  // namespace

void CFaultPlan::Add(const CFaultRule& rule) {
    m_rules.push_back(rule);
}

bool CFaultPlan::Add(const std::string& text, std::string* error) {
    CFaultRule rule;
    if (!ParseFaultRule(text, rule, error)) {
        return false;
    }
    Add(rule);
    return true;
}

CFaultActions CFaultPlan::Next(ESimItem item, const std::vector<std::uint8_t>& bytes) {
    // Count first, so that "#K" of every selector that covers the item sees this one.
    for (std::size_t s = 0; s < kCounters; ++s) {
        if (Selects(static_cast<ESelector>(s), item)) {
            ++m_counts[s];
        }
    }
    CFaultActions actions;
    if (m_nRefuseLeft > 0) {
        if (bytes == m_refusedBytes) {
            --m_nRefuseLeft;
            actions.m_nStatus = 0x0F;
            AddLabel(actions.m_strLabel, m_strRefuseLabel + " (again)");
        } else {
            // Another frame came: the refusal was for the one before only.
            m_nRefuseLeft = 0;
        }
    }
    for (const CFaultRule& rule : m_rules) {
        if (!Selects(rule.m_selector, item)) {
            continue;
        }
        // The counter already includes this item, so "data#2" matches when the second Data item
        // brings it to 2.
        if (rule.m_nOrdinal != 0 && m_counts[CounterOf(rule.m_selector)] != rule.m_nOrdinal) {
            continue;
        }
        Merge(rule, actions);
        // Merge has dealt with the first refusal, so only the re-sends are left to count. With
        // "data#1:refuse*3" the first frame gets 0x0F and m_nRefuseLeft becomes 2; the next two
        // frames with the same bytes get it too, though "#1" no longer matches.
        if (rule.m_nRefuse > 1) {
            m_refusedBytes = bytes;
            m_nRefuseLeft = rule.m_nRefuse - 1;
            m_strRefuseLabel = rule.m_strText;
        }
    }
    return actions;
}

CSimReply ShapeReply(std::vector<std::uint8_t> bytes, const CFaultActions& faults) {
    CSimReply reply;
    if (faults.m_bHangup) {
        reply.m_portAction = EPortAction::Hangup;
        reply.m_portAway = faults.m_hangupAway;
    }
    if (faults.m_bNoReply || faults.m_bHangup) {
        return reply;
    }
    if (faults.m_bSingleFF) {
        bytes.assign(1, 0xFF);
    }
    // Stray bytes go out even when the reply itself is empty; with before=55 and ff the wire
    // carries 55 FF.
    std::vector<std::uint8_t> wire = faults.m_before;
    wire.insert(wire.end(), bytes.begin(), bytes.end());
    wire.insert(wire.end(), faults.m_after.begin(), faults.m_after.end());
    if (wire.empty()) {
        return reply;
    }
    CSimReply::CPiece first;
    first.m_pause = faults.m_delay;
    if (faults.m_bSplit && wire.size() >= 2) {
        std::size_t at = faults.m_nSplitAt == 0 ? wire.size() / 2 : faults.m_nSplitAt;
        // Leaves at least one byte for the second piece: 6 bytes split at 10 go out as 5 and 1,
        // and with no position given as 3 and 3.
        at = std::min(at, wire.size() - 1);
        const auto cut = wire.begin() + static_cast<std::ptrdiff_t>(at);
        first.m_bytes.assign(wire.begin(), cut);
        CSimReply::CPiece second;
        second.m_pause = faults.m_splitGap;
        second.m_bytes.assign(cut, wire.end());
        reply.m_pieces.push_back(std::move(first));
        reply.m_pieces.push_back(std::move(second));
    } else {
        first.m_bytes = std::move(wire);
        reply.m_pieces.push_back(std::move(first));
    }
    return reply;
}
