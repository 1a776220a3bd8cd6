/*
 * Turns the station's units into plain text rows and a summary line, and cuts UTF-8 text to a
 * number of terminal columns. StationRows takes one snapshot per unit through RowOf, with one
 * `now` for the whole table, so times in different rows agree. Measuring and cutting both go
 * through Decode and IsWide, one code point at a time, so a cut does not split a valid multi-byte
 * character. Nothing is kept between calls.
 */
#include "cli/StationTable.h"

#include <algorithm>

#include "cli/ToolOutput.h"

namespace {

/// The code point at `at` and how many bytes it takes; a stray byte counts as one of width one.
char32_t Decode(const std::string& text, std::size_t at, std::size_t& length) {
    // The lead byte gives the length, and the mask drops its marker bits: E4 B8 AD takes 3 bytes
    // and gives 4, then 0x138, then 0x4E2D, which IsWide counts as two columns.
    const auto byte = static_cast<unsigned char>(text[at]);
    length = byte < 0x80 ? 1 : byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    // A sequence cut off by the end of the text counts as a single byte, so the loop below never
    // reads past the end.
    if (at + length > text.size()) {
        length = 1;
        return byte;
    }
    char32_t code = length == 1 ? byte : byte & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        code = (code << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
    }
    return code;
}

bool IsWide(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

// Whole seconds, rounded down: 599 gives "599 s", 600 gives "10:00" and 3725 gives "62:05", as
// minutes are not carried into hours.
std::string Seconds(std::chrono::steady_clock::duration span) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(span).count();
    if (seconds < 600) {
        return std::to_string(seconds) + " s";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
    return text;
}

CTableRow RowOf(const CStationUnit& unit, CStation::Clock::time_point now) {
    CTableRow row;
    row.strLocation = TerminalText(unit.strLocation);
    row.strSerial = unit.strSerial.empty() ? "-" : TerminalText(unit.strSerial);
    row.strState = unit.bRemoved ? "unplugged" : StateName(unit.eState);
    // A write that has not reported yet holds -1 and is shown as 0 %, so its bar is there from the
    // start.
    row.nPercent = unit.eState == EUnitState::Writing ? std::max(unit.nPercent, 0) : -1;
    // Assumes a steady pace: 25 % after 10 s leaves 10 * 75 / 25 = 30 s. At 0 % there is nothing
    // to divide by, so the field stays empty.
    if (row.nPercent > 0) {
        const auto spent = now - unit.phaseStarted;
        row.strLeft = Seconds(spent * (100 - row.nPercent) / row.nPercent);
    }
    const std::string result = ResultName(unit.eResult);
    const std::string detail = TerminalText(unit.strDetail);
    row.strResult = result.empty() ? detail : detail.empty() ? result : result + ": " + detail;
    if (unit.nNumber > 0) {
        // The clock runs until the unit has a result, then stands still at its end time.
        row.strTime =
            Seconds((unit.eResult == EUnitResult::None ? now : unit.ended) - unit.started);
    }
    row.bActive = unit.eResult == EUnitResult::None && unit.eState != EUnitState::Closing;
    return row;
}

}  // namespace

std::size_t DisplayWidth(const std::string& text) {
    std::size_t width = 0;
    for (std::size_t at = 0, length = 0; at < text.size(); at += length) {
        width += IsWide(Decode(text, at, length)) ? 2u : 1u;
    }
    return width;
}

std::string FitRight(const std::string& text, std::size_t width) {
    if (DisplayWidth(text) <= width) {
        return text;
    }
    std::string out;
    std::size_t used = 0;
    for (std::size_t at = 0, length = 0; at < text.size(); at += length) {
        const std::size_t w = IsWide(Decode(text, at, length)) ? 2u : 1u;
        // The extra 1 keeps a column for the "~": "abcdef" in 4 columns gives "abc~". A wide
        // character that does not fit can leave the text one column short.
        if (used + w + 1 > width) {
            break;
        }
        out.append(text, at, length);
        used += w;
    }
    return width == 0 ? std::string() : out + "~";
}

std::string FitLeft(const std::string& text, std::size_t width) {
    if (DisplayWidth(text) <= width) {
        return text;
    }
    // The last code points that fit beside the "~".
    std::vector<std::size_t> starts;
    for (std::size_t at = 0, length = 0; at < text.size(); at += length) {
        Decode(text, at, length);
        starts.push_back(at);
    }
    std::size_t keep = text.size();
    // Walks back from the end while the tail and the "~" still fit: "1-1.4.3" in 5 columns gives
    // "~.4.3".
    for (auto it = starts.rbegin(); it != starts.rend(); ++it) {
        if (DisplayWidth(text.substr(*it)) + 1 > width) {
            break;
        }
        keep = *it;
    }
    return width == 0 ? std::string() : "~" + text.substr(keep);
}

std::vector<CTableRow> StationRows(const CStation& station, CStation::Clock::time_point now) {
    std::vector<CTableRow> rows;
    for (const auto& unit : station.Units()) {
        rows.push_back(RowOf(*unit, now));
    }
    return rows;
}

std::string SummaryText(const CStationSummary& summary, int units, int taken) {
    char text[160];
    std::snprintf(text, sizeof text, "done %d  failed %d  current %d", summary.nDone,
                  summary.nFailed, summary.nCurrent);
    std::string line = text;
    if (summary.nStopped > 0) {
        line += "  stopped " + std::to_string(summary.nStopped);
    }
    // The mean covers done units alone, so without one there is nothing to show.
    if (summary.nDone > 0) {
        std::snprintf(text, sizeof text, "  mean %.1f s per unit",
                      static_cast<double>(summary.nMeanMs) / 1000.0);
        line += text;
    }
    if (units > 0) {
        line += "  (" + std::to_string(taken) + " of " + std::to_string(units) + " units taken)";
    }
    return line;
}
