// What the reader says about a file it refuses: the first offending line and what is wrong with
// it, and the warning about a file that cannot show it is complete.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/support/RecordBuilder.h"
#include "tests/support/TestSupport.h"
#include "tests/writer/ReaderTestUtil.h"
#include "writer/ImageReader.h"
#include "writer/Results.h"

namespace {

using namespace corvanel::test;

struct CNoteCase {
    const char* szName;
    std::vector<std::string> lines;
    int nResult;
    std::uint64_t nLine;
    std::string strText;
    std::uint32_t dwStart = kWindowStart;
    std::uint32_t dwEnd = kWindowEnd;
};

// Test names, not bytes, in failure messages.
void PrintTo(const CNoteCase& c, std::ostream* out) {
    *out << c.szName;
}

class ImageRefusal : public ::testing::TestWithParam<CNoteCase> {};

TEST_P(ImageRefusal, NamesTheLineAndWhatIsWrong) {
    const CNoteCase& c = GetParam();
    CTempDir dir;
    CImageReader reader(c.dwStart, c.dwEnd);
    ASSERT_TRUE(reader.Open(dir.Write("image", JoinLines(c.lines, "\r\n")).string()));
    ASSERT_EQ(reader.CheckImage(), c.nResult);
    EXPECT_EQ(reader.GetRefusal().nLine, c.nLine);
    EXPECT_EQ(reader.GetRefusal().strText, c.strText);
    EXPECT_TRUE(reader.GetWarning().IsEmpty());
}

// D(0x0000, 4, 1) is ":0400000001020304F2".
const std::string kStartAddress = IntelHexLine(0x05, 0, {0xFF, 0xF8, 0x00, 0x00});

const CNoteCase kCases[] = {
    {"Checksum",
     {Ext(0xFFF8), ":04000000010203043F", IntelHexEnd()},
     kResultFormatError,
     2,
     "record checksum is 3F, the record needs F2"},
    {"TooShort",
     {Ext(0xFFF8), ":0400", IntelHexEnd()},
     kResultFormatError,
     2,
     "record is too short: 5 characters, the shortest has 11"},
    {"CountByteDisagreesWithTheLength",
     {Ext(0xFFF8), ":0500000001020304F2", IntelHexEnd()},
     kResultFormatError,
     2,
     "record has 19 characters, its count byte 05 needs 21"},
    {"NoHexDigit",
     {Ext(0xFFF8), ":04000000010G0304F2", IntelHexEnd()},
     kResultFormatError,
     2,
     "character 'G' at column 13 is no hex digit"},
    {"CrInsideALine",
     {Ext(0xFFF8), ":0400000001020304F2\r:00000001FF"},
     kResultFormatError,
     2,
     "a CR at column 20 inside the line: lines must end with LF or CR LF"},
    {"CtrlZBeforeMoreRecords",
     {Ext(0xFFF8), D(0x0000, 4, 1), "\x1A", D(0x0010, 4, 1), IntelHexEnd()},
     kResultFormatError,
     3,
     "Ctrl-Z (1Ah) at column 1 before the end of the file: a text-mode reader stops there and "
     "the records after it would be lost"},
    {"LeadingBlank",
     {Ext(0xFFF8), " " + D(0x0000, 4, 1), IntelHexEnd()},
     kResultFormatError,
     2,
     "the line begins with a blank: a record begins in the first column"},
    {"ByteOrderMarkNotAtTheStart",
     {Ext(0xFFF8), D(0x0000, 4, 1), "\xEF\xBB\xBF" + IntelHexEnd()},
     kResultFormatError,
     3,
     "a byte-order mark (EF BB BF) that is not at the start of the file"},
    {"UnknownIntelHexType",
     {Ext(0xFFF8), D(0x0000, 4, 1), IntelHexLine(0x06, 0, {}), IntelHexEnd()},
     kResultFormatError,
     3,
     "record type 06 is no Intel HEX record type (00 to 05)"},
    {"ExtendedAddressOfThreeBytes",
     {IntelHexLine(0x04, 0, {0xFF, 0xF8, 0x00}), D(0x0000, 4, 1), IntelHexEnd()},
     kResultFormatError,
     1,
     "an extended address record needs 2 data bytes, this one has 3"},
    {"OutsideTheWindow",
     {Ext(0xFFFF), D(0xE010, 4, 1), Ext(0xFFF8), D(0x0000, 4, 1), IntelHexEnd()},
     kResultOutsideArea,
     2,
     "address FFFFE010 is outside the write window FFF80000-FFFFDFFF"},
    {"RunsPastTheWindowEnd",
     {Ext(0xFFFF), D(0xDFFC, 8, 1), Ext(0xFFF8), D(0x0000, 4, 1), IntelHexEnd()},
     kResultOutsideArea,
     2,
     "record FFFFDFFC-FFFFE003 runs past the end of the write window FFF80000-FFFFDFFF"},
    {"EndsPastTheWindow",
     {Ext(0xFFFF), D(0xE000, 16, 1), IntelHexEnd()},
     kResultSizeError,
     2,
     "the image ends at FFFFE00F, past the write window FFF80000-FFFFDFFF"},
    // Where the image ends is the last data record; the record to mend is the first one that
    // lies past the window's end (records in the vector area aside: they are never sent).
    {"EndsPastTheWindowNamesTheFirstRecordPastIt",
     {Ext(0xFFFF), D(0xDFF0, 8, 1), D(0xDFF8, 16, 1), D(0xE008, 16, 1), IntelHexEnd()},
     kResultSizeError,
     3,
     "record FFFFDFF8-FFFFE007 is the first to lie past the end of the write window "
     "FFF80000-FFFFDFFF (the image ends at FFFFE017)"},
    {"EndsPastTheWindowAfterVectorAreaRecords",
     {Ext(0xFFFF), D(0xFF80, 16, 1), D(0xE000, 16, 1), D(0xE010, 16, 1), IntelHexEnd()},
     kResultSizeError,
     3,
     "record FFFFE000-FFFFE00F is the first to lie past the end of the write window "
     "FFF80000-FFFFDFFF (the image ends at FFFFE01F)"},
    {"SRecordsEndPastTheWindow",
     {S(3, 0xFFFFDFF0u, 16, 1), S(3, 0xFFFFE000u, 16, 1), S(3, 0xFFFFE010u, 16, 1), S(7, 0, 0, 0)},
     kResultSizeError,
     2,
     "record FFFFE000-FFFFE00F is the first to lie past the end of the write window "
     "FFF80000-FFFFDFFF (the image ends at FFFFE01F)"},
    {"NoEndRecord",
     {Ext(0xFFF8), D(0x0000, 16, 1)},
     kResultFormatError,
     0,
     "no end record: the file may be cut short"},
    {"LastDataRecordTooFarFromTheEnd",
     {Ext(0xFFF8), D(0x0000, 16, 1), kStartAddress, kStartAddress, IntelHexEnd()},
     kResultFormatError,
     4,
     "neither this record nor the one before it is a data record: the image's last data record "
     "must be the second- or third-last record"},
    // Records after the end record that push the last data record out of view: the end
    // record is named, not the last lines.
    {"RecordsFollowTheEndRecord",
     {Ext(0xFFF8), D(0x0000, 16, 1), IntelHexEnd(), kStartAddress, kStartAddress},
     kResultFormatError,
     3,
     "records follow the end record on this line: the image's last data record must be the "
     "second- or third-last record of the file"},
    {"ThreeEndRecords",
     {Ext(0xFFF8), D(0x0000, 16, 1), IntelHexEnd(), IntelHexEnd(), IntelHexEnd()},
     kResultFormatError,
     3,
     "records follow the end record on this line: the image's last data record must be the "
     "second- or third-last record of the file"},
    // The verdict of the check at the end of the file, the line of the first fault in it.
    {"FirstOffendingLineInFileOrder",
     {Ext(0xFFF8), "junk", D(0x0000, 16, 1), kStartAddress, kStartAddress, IntelHexEnd()},
     kResultFormatError,
     2,
     "not an Intel HEX record: it begins with character 'j', not ':'"},
    {"OverLongLine",
     {Ext(0xFFF8), ":" + std::string(2000, '0'), IntelHexEnd()},
     kResultFormatError,
     2,
     "line is longer than 1024 characters, which no record is"},
    {"S5CountDoesNotMatch",
     {S(3, 0xFFF80000u, 16, 1), S(3, 0xFFF80010u, 16, 17), "S5030001FB", S(7, 0, 0, 0)},
     kResultFormatError,
     3,
     "S5 count is 1, but 2 data records precede it"},
    {"S0AfterData",
     {S(3, 0xFFF80000u, 4, 1), S(3, 0xFFF80100u, 4, 1), S(0, 0, 3, 0x41), S(3, 0xFFF80200u, 4, 1)},
     kResultFormatError,
     3,
     "an S0 header after data records"},
    {"LowerCaseSRecordMark",
     {"s" + S(3, 0xFFF80000u, 4, 1).substr(1), S(7, 0, 0, 0)},
     kResultFormatError,
     1,
     "record mark 's' is lower case: S-records begin with 'S'"},
    {"S4",
     {S(3, 0xFFF80000u, 4, 1), "S4031000EC", S(7, 0, 0, 0)},
     kResultFormatError,
     2,
     "S4 is no S-record type"},
    {"S1RecordLongerThanAFrame",
     {S(1, 0x1000, 251, 0), S(9, 0, 0, 0)},
     kResultFormatError,
     1,
     "S1 record carries 251 data bytes, more than a frame takes (250)",
     0x0000u,
     0xFFFFu},
    {"NothingButBlankLines", {"", "  ", ""}, kResultFormatError, 0, "no records"},
};

std::string CaseName(const ::testing::TestParamInfo<CNoteCase>& info) {
    return info.param.szName;
}

INSTANTIATE_TEST_SUITE_P(Files, ImageRefusal, ::testing::ValuesIn(kCases), CaseName);

// An S-record file without an end record and without a count record cannot show that it is
// complete: accepted with a warning. Either record alone is enough.
TEST(ImageWarning, SRecordsThatCannotShowTheyAreComplete) {
    struct {
        std::vector<std::string> lines;
        bool bWarned;
    } const cases[] = {
        {{S(3, 0xFFF80000u, 16, 1), S(3, 0xFFF80010u, 16, 17)}, true},
        {{S(3, 0xFFF80000u, 16, 1), S(5, 1, 0, 0)}, false},
        {{S(3, 0xFFF80000u, 16, 1), S(7, 0, 0, 0)}, false},
        {{Ext(0xFFF8), D(0x0000, 16, 1), IntelHexEnd()}, false},
    };
    CTempDir dir;
    for (const auto& c : cases) {
        CImageReader reader(kWindowStart, kWindowEnd);
        ASSERT_TRUE(reader.Open(dir.Write("image", JoinLines(c.lines)).string()));
        ASSERT_EQ(reader.CheckImage(), kResultOk) << c.lines[0];
        EXPECT_EQ(reader.GetWarning().IsEmpty(), !c.bWarned) << JoinLines(c.lines);
        if (c.bWarned) {
            EXPECT_EQ(reader.GetWarning().strText,
                      "no end record (S7, S8 or S9) and no count record (S5 or S6): the file "
                      "cannot show that it is complete");
        }
        EXPECT_TRUE(reader.GetRefusal().IsEmpty());
    }
}

}  // namespace
