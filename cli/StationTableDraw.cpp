// The station's table fitted to a terminal, and drawn in place.
#include <algorithm>
#include <array>

#include "cli/StationTable.h"

namespace {

/// The columns in the order they are left out when the terminal is too narrow.
enum EColumn { kLeft, kTime, kSerial, kBar, kColumnCount };

constexpr std::size_t kStateWidth = 16;   // "checking version"
constexpr std::size_t kBarWidth = 17;     // "[##########] 100%"
constexpr std::size_t kPercentWidth = 4;  // "100%"
constexpr std::size_t kLeftWidth = 6;     // "999 s"
constexpr std::size_t kTimeWidth = 6;     // "59:59"
// Fit gives up optional columns until the result has at least this much.
constexpr std::size_t kMinResultWidth = 12;
constexpr std::size_t kMaxLocationWidth = 16;
constexpr std::size_t kMaxSerialWidth = 12;
constexpr std::size_t kGap = 2;

// Made once per draw by Fit and used for the header and every row, which keeps the columns
// aligned. The starting widths are those of the words "LOCATION" and "SERIAL", so the headings fit
// whatever the rows hold.
struct CLayout {
    std::size_t nLocation = 8;
    std::size_t nSerial = 6;
    std::array<bool, kColumnCount> shown{true, true, true, true};
    std::size_t nResult = 0;  // 0: no room for the result at all
};

// Pads by display width, not bytes, so wide characters do not shift the columns after them. The
// min keeps the unsigned subtraction from wrapping.
std::string Pad(const std::string& text, std::size_t width) {
    const std::string fitted = FitRight(text, width);
    return fitted + std::string(width - std::min(width, DisplayWidth(fitted)), ' ');
}

// One "#" per full 10 %: 47 gives "[####------] 47%". A negative percentage gives an empty cell.
std::string Bar(int percent, bool withBar) {
    if (percent < 0) {
        return {};
    }
    const std::string number = std::to_string(percent) + "%";
    if (!withBar) {
        return number;
    }
    const int filled = percent / 10;
    return "[" + std::string(static_cast<std::size_t>(filled), '#') +
           std::string(static_cast<std::size_t>(10 - filled), '-') + "] " + number;
}

// Has to count the same columns and gaps that Line writes, so a change to one needs the same
// change in the other. With the starting widths and all columns shown it is 71.
std::size_t FixedWidth(const CLayout& layout) {
    std::size_t width = layout.nLocation + kGap + kStateWidth + kGap;
    width += layout.shown[kSerial] ? layout.nSerial + kGap : 0;
    width += (layout.shown[kBar] ? kBarWidth : kPercentWidth) + kGap;
    width += layout.shown[kLeft] ? kLeftWidth + kGap : 0;
    width += layout.shown[kTime] ? kTimeWidth + kGap : 0;
    return width;
}

/// Which columns fit in `columns` - 1, leaving the result at least its least width.
CLayout Fit(const std::vector<CTableRow>& rows, int columns) {
    CLayout layout;
    for (const CTableRow& row : rows) {
        layout.nLocation = std::max(layout.nLocation, DisplayWidth(row.strLocation));
        layout.nSerial = std::max(layout.nSerial, DisplayWidth(row.strSerial));
    }
    layout.nLocation = std::min(layout.nLocation, kMaxLocationWidth);
    layout.nSerial = std::min(layout.nSerial, kMaxSerialWidth);
    const std::size_t room = columns > 1 ? static_cast<std::size_t>(columns - 1) : 0;
    // Tests the layout first, then hides one more column in EColumn order; the last pass tests
    // with all four hidden. At 80 columns and starting widths, 71 + 12 exceeds 79, so the time
    // left goes, and 63 leaves the result 16.
    for (int drop = 0; drop <= kColumnCount; ++drop) {
        if (FixedWidth(layout) + kMinResultWidth <= room) {
            layout.nResult = room - FixedWidth(layout);
            return layout;
        }
        if (drop < kColumnCount) {
            layout.shown[static_cast<std::size_t>(drop)] = false;
        }
    }
    // Even the barest layout leaves less than the least width: the result gets what remains,
    // perhaps nothing.
    layout.nResult = room > FixedWidth(layout) ? room - FixedWidth(layout) : 0;
    return layout;
}

std::string Line(const CLayout& layout, const CTableRow& row, bool header) {
    const std::string gap(kGap, ' ');
    // Cut at its start here, because Pad would cut the end, which tells locations apart.
    const std::string location =
        header ? row.strLocation : FitLeft(row.strLocation, layout.nLocation);
    std::string line = Pad(location, layout.nLocation) + gap;
    if (layout.shown[kSerial]) {
        line += Pad(row.strSerial, layout.nSerial) + gap;
    }
    line += Pad(row.strState, kStateWidth) + gap;
    const std::string progress =
        header ? (layout.shown[kBar] ? "PROGRESS" : "%") : Bar(row.nPercent, layout.shown[kBar]);
    line += Pad(progress, layout.shown[kBar] ? kBarWidth : kPercentWidth) + gap;
    if (layout.shown[kLeft]) {
        line += Pad(row.strLeft, kLeftWidth) + gap;
    }
    if (layout.shown[kTime]) {
        line += Pad(row.strTime, kTimeWidth) + gap;
    }
    line += FitRight(row.strResult, layout.nResult);
    while (!line.empty() && line.back() == ' ') {
        line.pop_back();
    }
    return line;
}

}  // namespace

std::vector<std::string> RenderTable(const std::vector<CTableRow>& rows, const std::string& summary,
                                     int columns, int lines) {
    const std::size_t room = columns > 1 ? static_cast<std::size_t>(columns - 1) : 0;
    // The cursor rests on the line below the table: header, rows and summary take lines - 1.
    if (lines < 4) {
        return {FitRight(summary, room)};
    }
    // Header, summary and the cursor's line take three; the check above keeps this at 1 or more.
    const std::size_t maxRows = static_cast<std::size_t>(lines - 3);
    std::vector<const CTableRow*> shown;
    for (const CTableRow& row : rows) {
        shown.push_back(&row);
    }
    std::size_t hidden = 0;
    if (shown.size() > maxRows) {
        // Units with work ahead first, each group in its own order.
        std::stable_partition(shown.begin(), shown.end(),
                              [](const CTableRow* row) { return row->bActive; });
        // The "not shown" line takes a row's place: with 24 lines and 30 rows, maxRows is 21, so
        // 20 are shown and 10 hidden.
        hidden = shown.size() - (maxRows - 1);
        shown.resize(maxRows - 1);
    }
    std::vector<CTableRow> fitted;
    for (const CTableRow* row : shown) {
        fitted.push_back(*row);
    }
    // Measured on the rows kept, so a hidden row's long location does not widen the table.
    const CLayout layout = Fit(fitted, columns);
    // Values follow CTableRow's field order, not the order on screen.
    CTableRow header{"LOCATION", "SERIAL", "STATE", -1, "LEFT", "RESULT", "TIME", false};
    // Cut once more because the columns that are never dropped can exceed a very narrow terminal.
    std::vector<std::string> out{FitRight(Line(layout, header, true), room)};
    for (const CTableRow& row : fitted) {
        out.push_back(FitRight(Line(layout, row, false), room));
    }
    if (hidden > 0) {
        out.push_back(FitRight("... " + std::to_string(hidden) + " more not shown", room));
    }
    out.push_back(FitRight(summary, room));
    return out;
}

// Counts on each drawn line having taken one terminal line and on the cursor still resting just
// below the table. With nothing drawn it must not send the sequence, since terminals take a count
// of 0 as 1 and would go up over a line above.
void CLiveTable::Erase() {
    if (m_nDrawn > 0) {
        // To the start of the table's first line, and everything below it cleared.
        std::fprintf(m_pOut, "\r\x1b[%zuA\x1b[J", m_nDrawn);
        m_nDrawn = 0;
    }
}

void CLiveTable::Draw(const std::vector<std::string>& lines) {
    Erase();
    for (const std::string& line : lines) {
        std::fprintf(m_pOut, "%s\x1b[K\n", line.c_str());
    }
    // Each line ended in a newline, so this is how far up the next Erase has to go.
    m_nDrawn = lines.size();
    std::fflush(m_pOut);
}

// Leaves the count at 0, so further prints follow each other and the next Draw starts below them.
void CLiveTable::Print(const std::string& line) {
    Erase();
    std::fprintf(m_pOut, "%s\n", line.c_str());
    std::fflush(m_pOut);
}
