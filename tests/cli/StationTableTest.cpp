// The station's live table fitted to terminals of every size: no line wraps, columns go in
// their order, the rows with work ahead stay when not all fit; and the widths it counts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/StationTable.h"

namespace {

// Even rows are active at 62 percent and odd rows are finished, with -1 for no percentage. Row 0
// is always a writing one, at usb1-1.4.1 with serial SN000, which the size test looks for.
std::vector<CTableRow> Rows(int count) {
    std::vector<CTableRow> rows;
    for (int i = 0; i < count; ++i) {
        CTableRow row;
        row.strLocation = "usb1-1.4." + std::to_string(i + 1);
        row.strSerial = "SN00" + std::to_string(i);
        row.strState = i % 2 == 0 ? "writing" : "finished";
        row.nPercent = i % 2 == 0 ? 62 : -1;
        row.strLeft = i % 2 == 0 ? "4 s" : "";
        row.strResult = i % 2 == 0 ? "" : "done: 01.033 confirmed";
        row.strTime = "12 s";
        row.bActive = i % 2 == 0;
        rows.push_back(row);
    }
    return rows;
}

struct CSizeCase {
    int nColumns;
    int nLines;
    int nRows;
    bool bBar;     ///< the progress bar is drawn
    bool bSerial;  ///< the serial column is shown
    bool bTime;    ///< the duration column is shown
};

class TableSizeTest : public ::testing::TestWithParam<CSizeCase> {};

TEST_P(TableSizeTest, NoLineReachesTheLastColumnAndTheTableFitsTheHeight) {
    const CSizeCase& size = GetParam();
    const std::vector<std::string> lines =
        RenderTable(Rows(size.nRows), "done 5  failed 1  current 0", size.nColumns, size.nLines);
    ASSERT_FALSE(lines.empty());
    // One line of the terminal stays free: 24 lines allow 23 of output. The lower bound of 1 still
    // allows a single line on the smallest terminal.
    EXPECT_LE(lines.size(), static_cast<std::size_t>(std::max(size.nLines - 1, 1)));
    std::string all;
    for (const std::string& line : lines) {
        // The width is counted in columns, not bytes, and must stay below the terminal's: at 80
        // columns a line may take 79.
        EXPECT_LT(DisplayWidth(line), static_cast<std::size_t>(size.nColumns)) << line;
        all += line + "\n";
    }
    // With 3 lines at most two may be drawn, so lines[1] need not be a unit's row and the columns
    // are not checked.
    if (size.nLines >= 4) {
        // Ten cells at 62 percent give six filled ones.
        EXPECT_EQ(all.find("[######----] 62%") != std::string::npos, size.bBar) << all;
        EXPECT_EQ(all.find("SN000") != std::string::npos, size.bSerial) << all;
        EXPECT_EQ(all.find("TIME") != std::string::npos, size.bTime) << all;
        // Where a unit is and what it does stay on every width.
        EXPECT_EQ(lines[1].rfind("usb1-1.4.1", 0), 0u) << all;
        // Only the start of "writing" is required, so a narrow terminal may cut the state short.
        EXPECT_NE(lines[1].find("writ"), std::string::npos) << all;
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, TableSizeTest,
                         ::testing::Values(CSizeCase{160, 40, 4, true, true, true},
                                           CSizeCase{100, 40, 4, true, true, true},
                                           CSizeCase{80, 24, 4, true, true, true},
                                           CSizeCase{60, 24, 4, false, false, false},
                                           CSizeCase{40, 24, 4, false, false, false},
                                           CSizeCase{20, 24, 4, false, false, false},
                                           CSizeCase{120, 8, 12, true, true, true},
                                           CSizeCase{80, 3, 4, false, false, false}));

TEST(StationTableTest, RowsThatDoNotFitLeaveTheFinishedOnesOutAndSaySo) {
    const std::vector<std::string> lines = RenderTable(Rows(12), "summary", 120, 8);
    // Of the 8 lines one stays free, and the header, the "more" line and the summary take three,
    // which leaves 4 rows. Six of the 12 rows are active, so all four shown must be writing, and
    // 12 - 4 = 8 are reported as left out.
    ASSERT_EQ(lines.size(), 7u);  // header, 4 rows, the "more" line, the summary
    for (std::size_t i = 1; i <= 4; ++i) {
        EXPECT_NE(lines[i].find("writing"), std::string::npos) << lines[i];
    }
    EXPECT_EQ(lines[5], "... 8 more not shown");
    EXPECT_EQ(lines[6], "summary");
}

TEST(StationTableTest, ALongLocationKeepsItsEnd) {
    std::vector<CTableRow> rows = Rows(1);
    rows[0].strLocation = "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(3)#USB(2)";
    const std::vector<std::string> lines = RenderTable(rows, "", 120, 24);
    // The cut counts columns and ignores the path's parts, so a stray ")" follows the mark. The
    // end is kept because it tells neighbouring ports apart.
    EXPECT_EQ(lines[1].rfind("~)#USB(3)#USB(2)", 0), 0u) << lines[1];
}

TEST(StationTableTest, WideCharactersCountTwoColumnsAndAreNeverCutInHalf) {
    // "ERR : " takes 6 columns and the eight wide characters take 16, so 22 in all, where the
    // UTF-8 text has 30 bytes.
    EXPECT_EQ(DisplayWidth("ERR : データ受信エラー"), 6u + 2 * 8);
    const std::string cut = FitRight("データ受信エラー", 7);
    // The mark takes one of the 7 columns, and the other 6 hold three wide characters.
    EXPECT_EQ(cut, "データ~");
    EXPECT_EQ(FitLeft("1-1.4.3", 5), "~.4.3");
    // Text that just fits is returned whole, without a mark.
    EXPECT_EQ(FitRight("abc", 3), "abc");
}

}  // namespace
