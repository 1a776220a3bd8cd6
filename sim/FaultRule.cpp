/*
 * Turns the text of a fault rule into a CFaultRule. ParseFaultRule finds the selector and the
 * optional "#K", cuts the rest at unescaped commas and gives each piece to ParseAction, which
 * fills in the rule's fields. The selector has to be set first, because it decides whether frame
 * or command actions are allowed. The first error ends the parse and leaves the rule partly
 * filled, so a rule is of use only when the result is true.
 */
#include "app/CommonProc.h"
#include "sim/FaultPlan.h"

#include <algorithm>
#include <charconv>
#include <string_view>
#include <utility>

namespace {

using ESelector = CFaultRule::ESelector;

// Returns false so that a parser can report and leave in one statement; a caller that wants no
// message passes null.
bool Fail(std::string* error, const std::string& text) {
    if (error) {
        *error = text;
    }
    return false;
}

// Longer names first, so that "FV_FR:" wins over "FV_FR" when both could match.
constexpr std::pair<std::string_view, ESelector> kSelectors[] = {
    {"start", ESelector::Start},  {"data", ESelector::Data},    {"end", ESelector::End},
    {"any", ESelector::AnyFrame}, {"MODE?", ESelector::Mode},   {"FV_FR:", ESelector::FwRead},
    {"FV_FR", ESelector::FwRead}, {"FV_FS:", ESelector::FwSet}, {"FV_FS", ESelector::FwSet},
    {"RESET:", ESelector::Reset}, {"RESET", ESelector::Reset},  {"cmd", ESelector::AnyCommand},
};

// The whole text has to be digits of the base: from_chars takes no blank, plus sign or "0x", stops
// at the first other character, and reports a value too big for unsigned. "12x" fails but leaves
// 12 in `value`, so look at it only on success.
bool ParseNumber(std::string_view text, unsigned& value, int base = 10) {
    if (text.empty()) {
        return false;
    }
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
    return ec == std::errc() && ptr == end;
}

bool ParseTime(std::string_view text, std::chrono::milliseconds& time) {
    unsigned factor = 1;
    // "ms" is tried before "s", since "20ms" ends in both and would be left as "20m". "2s" gives 2
    // * 1000 = 2000 ms; a bare "20" is 20 ms.
    if (text.ends_with("ms")) {
        text.remove_suffix(2);
    } else if (text.ends_with("s")) {
        text.remove_suffix(1);
        factor = 1000;
    }
    unsigned value = 0;
    // An hour is far beyond any read time-out; refusing more keeps the products in range.
    if (!ParseNumber(text, value) || value > 3'600'000u / factor) {
        return false;
    }
    time = std::chrono::milliseconds(std::int64_t{value} * factor);
    return true;
}

bool ParseHex(std::string_view text, std::vector<std::uint8_t>& bytes) {
    constexpr std::size_t kMaxStray = 64;
    bytes.clear();
    // The first digit of a pair waits here, -1 meaning none. Blanks do not disturb it, so "5 5" is
    // the byte 55; a digit still waiting at the end makes the text fail.
    int high = -1;
    for (char c : text) {
        if (c == ' ') {
            continue;
        }
        const int digit = CCommonProc::HexDigitValue(c);
        if (digit < 0) {
            return false;
        }
        if (high < 0) {
            high = digit;
        } else {
            bytes.push_back(static_cast<std::uint8_t>(high * 16 + digit));
            high = -1;
        }
    }
    return high < 0 && !bytes.empty() && bytes.size() <= kMaxStray;
}

// reply=TEXT knows \r \n \\ \, and \xHH, so that any reply can be written in one argument.
bool ParseReplyText(std::string_view text, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (++i == text.size()) {
            return false;
        }
        switch (text[i]) {
            case 'r':
                out += '\r';
                break;
            case 'n':
                out += '\n';
                break;
            case '\\':
            case ',':
                out += text[i];
                break;
            case 'x': {
                // Exactly two digits are needed, and the bounds are checked before either is read.
                // "\x41" gives 4 * 16 + 1 = 65, the letter A; the step of 2 then passes both
                // digits.
                const int high = i + 1 < text.size() ? CCommonProc::HexDigitValue(text[i + 1]) : -1;
                const int low = i + 2 < text.size() ? CCommonProc::HexDigitValue(text[i + 2]) : -1;
                if (high < 0 || low < 0) {
                    return false;
                }
                out += static_cast<char>(high * 16 + low);
                i += 2;
                break;
            }
            default:
                return false;
        }
    }
    return true;
}

// Splits at commas that are not escaped (reply texts may hold "\,").
std::vector<std::string_view> SplitActions(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t begin = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Steps over the escaped character but leaves the escape in the piece for ParseReplyText
        // to undo: "reply=a\,b,delay=5" becomes "reply=a\,b" and "delay=5". The pieces are views
        // into `text`, which has to outlive them.
        if (text[i] == '\\') {
            ++i;
        } else if (text[i] == ',') {
            parts.push_back(text.substr(begin, i - begin));
            begin = i + 1;
        }
    }
    parts.push_back(text.substr(begin));
    return parts;
}

bool ParseAction(std::string_view action, CFaultRule& rule, std::string* error) {
    // Only the first '=' divides, so a reply text may hold more of them. Without one, the name is
    // the whole action.
    const std::size_t eq = action.find('=');
    const std::string_view name = action.substr(0, eq);
    const std::string_view value = eq == std::string_view::npos ? "" : action.substr(eq + 1);
    const bool hasValue = eq != std::string_view::npos;
    const bool command = rule.IsCommandRule();
    const std::string what(action);

    if (name == "noreply" && !hasValue) {
        rule.m_bNoReply = true;
    } else if (name == "badsum" && !hasValue && !command) {
        rule.m_bBadSum = true;
    } else if (name == "ff" && !hasValue) {
        rule.m_bSingleFF = true;
    } else if (name == "stop" && !hasValue && !command) {
        rule.m_nStatus = 0xF0;
    } else if (name.starts_with("refuse") && !hasValue && !command) {
        // What follows "refuse" is empty, for one refusal, or '*' and a number: "refuse*3" leaves
        // "*3" and gives 3. Anything else, such as "refused", is reported as a bad count.
        std::string_view count = name.substr(6);
        unsigned times = 1;
        if (!count.empty() && (count[0] != '*' || !ParseNumber(count.substr(1), times) ||
                               times == 0 || times > 255)) {
            return Fail(error, "bad refusal count in '" + what + "' (refuse*N, N 1..255)");
        }
        rule.m_nStatus = 0x0F;
        rule.m_nRefuse = times;
    } else if (name == "status" && hasValue && !command) {
        unsigned status = 0;
        if (!ParseNumber(value, status, 16) || status > 0xFF) {
            return Fail(error, "bad status in '" + what + "' (two hex digits)");
        }
        rule.m_nStatus = static_cast<int>(status);
    } else if (name == "split" && hasValue) {
        const std::size_t at = value.find('@');
        unsigned first = 0;
        // "20ms@3" means a gap of 20 ms after 3 bytes. Without '@' `first` stays 0, which stands
        // for half the reply, so a written "@0" is refused.
        if (!ParseTime(value.substr(0, at), rule.m_splitGap) ||
            (at != std::string_view::npos &&
             (!ParseNumber(value.substr(at + 1), first) || first == 0))) {
            return Fail(error, "bad split in '" + what + "' (split=TIME[@BYTES])");
        }
        rule.m_bSplit = true;
        rule.m_nSplitAt = first;
    } else if (name == "delay" && hasValue) {
        if (!ParseTime(value, rule.m_delay)) {
            return Fail(error, "bad time in '" + what + "'");
        }
    } else if ((name == "before" || name == "after") && hasValue) {
        if (!ParseHex(value, name == "before" ? rule.m_before : rule.m_after)) {
            return Fail(error, "bad bytes in '" + what + "' (1 to 64 hex byte pairs)");
        }
    } else if (name == "hangup") {
        if (hasValue && !ParseTime(value, rule.m_hangupAway)) {
            return Fail(error, "bad time in '" + what + "'");
        }
        rule.m_bHangup = true;
    } else if (name == "reply" && hasValue && command) {
        if (!ParseReplyText(value, rule.m_strReply)) {
            return Fail(error, "bad escape in '" + what + "' (\\r \\n \\\\ \\, \\xHH)");
        }
        // A flag apart from the text lets "reply=" ask for an empty reply text.
        rule.m_bReply = true;
    } else {
        return Fail(error,
                    "unknown fault '" + what + "' for " + (command ? "a command" : "a frame"));
    }
    return true;
}

}  // namespace

bool IsFrameItem(ESimItem item) {
    return item == ESimItem::Start || item == ESimItem::Data || item == ESimItem::End;
}

bool CFaultRule::IsCommandRule() const {
    // Relies on the order of ESelector: the frame selectors come before Mode, the command
    // selectors from Mode on. A new selector has to go on its own side.
    return m_selector >= ESelector::Mode;
}

bool ParseFaultRule(const std::string& text, CFaultRule& rule, std::string* error) {
    // Clears what an earlier parse left, as the actions set only the fields they name.
    rule = CFaultRule{};
    rule.m_strText = text;
    const std::string_view all(text);
    std::size_t pos = std::string_view::npos;
    for (const auto& [name, selector] : kSelectors) {
        if (!all.starts_with(name)) {
            continue;
        }
        const std::size_t next = name.size();
        // A name counts only when ':' or '#' follows it. In "FV_FR:delay=5" the entry "FV_FR:" is
        // followed by 'd' and passed over, and "FV_FR" matches; in "FV_FR:#2:delay=5" the longer
        // entry matches, with pos at the '#'.
        if (next < all.size() && (all[next] == ':' || all[next] == '#')) {
            rule.m_selector = selector;
            pos = next;
            break;
        }
    }
    if (pos == std::string_view::npos) {
        return Fail(error, "fault rule '" + text +
                               "' does not start with a selector and ':' (start, data, end, any, "
                               "MODE?, FV_FR:, FV_FS:, RESET:, cmd)");
    }
    if (all[pos] == '#') {
        // In "data#2:delay=20" pos is 4 and the colon is at 6, so K is the one character "2". K of
        // 0 is refused because m_nOrdinal 0 means every item.
        const std::size_t colon = all.find(':', pos);
        if (colon == std::string_view::npos ||
            !ParseNumber(all.substr(pos + 1, colon - pos - 1), rule.m_nOrdinal) ||
            rule.m_nOrdinal == 0) {
            return Fail(error, "bad '#K' in fault rule '" + text + "' (K counts from 1)");
        }
        pos = colon;
    }
    const std::string_view actions = all.substr(pos + 1);
    if (actions.empty()) {
        return Fail(error, "fault rule '" + text + "' names no fault");
    }
    // A comma at the end or two in a row give an empty action, which ParseAction refuses as
    // unknown. When one value is given twice, the later action wins.
    for (std::string_view action : SplitActions(actions)) {
        if (!ParseAction(action, rule, error)) {
            return false;
        }
    }
    return true;
}
