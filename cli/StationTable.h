#pragma once

// The station's live table as text: one line per location and a summary line, fitted to the
// terminal. Nothing here writes to a terminal; CLiveTable draws what this makes.

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/Station.h"

/// One line of the table, as text.
struct CTableRow {
    std::string strLocation;
    std::string strSerial;
    std::string strState;
    int nPercent = -1;    ///< -1: no progress to show
    std::string strLeft;  ///< time left of the write: "12 s"
    std::string strResult;
    std::string strTime;   ///< the unit's time so far, or its duration once finished
    bool bActive = false;  ///< still has work ahead (kept first when rows must be left out)
};

/// The rows of the station's units at `now`.
std::vector<CTableRow> StationRows(const CStation& station, CStation::Clock::time_point now);
/// The summary line: "done 5  failed 1  current 0  mean 36.2 s per unit".
std::string SummaryText(const CStationSummary& summary, int units, int taken);

/// How many columns a line of UTF-8 takes on a terminal: East Asian wide characters two.
std::size_t DisplayWidth(const std::string& text);
/// `text` cut to at most `width` columns, with "~" in place of what was cut.
std::string FitRight(const std::string& text, std::size_t width);
/// The same, cut at its start: a location's distinguishing part is its end ("~-1.4.3").
std::string FitLeft(const std::string& text, std::size_t width);

/// The table's lines for a terminal of `columns` by `lines`: a header, the rows and the summary.
/// No line takes `columns` or more (it would wrap, and the redraw would no longer find its
/// start); columns that do not fit are left out (time left first, then the duration, the serial
/// number and the progress bar, whose percentage stays), and the result is cut last. When the rows
/// do not fit in `lines` - 1, those with work ahead are kept and a line says how many are not
/// shown.
std::vector<std::string> RenderTable(const std::vector<CTableRow>& rows, const std::string& summary,
                                     int columns, int lines);

/// Draws a table in place on a terminal: each draw goes back over the lines of the last one, so
/// the table never scrolls; lines written above it (Print) scroll as a log does.
class CLiveTable {
  public:
    explicit CLiveTable(std::FILE* out) : m_pOut(out) {}
    /// Redraws the table with `lines`.
    void Draw(const std::vector<std::string>& lines);
    /// A line that stays: written above the table, which is drawn again by the next Draw.
    void Print(const std::string& line);

  private:
    void Erase();
    std::FILE* m_pOut;
    std::size_t m_nDrawn = 0;
};
