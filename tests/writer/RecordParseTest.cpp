#include "writer/HexRecord.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tests/support/TestSupport.h"
#include "writer/LineSource.h"

namespace {

using corvanel::test::CTempDir;
using corvanel::test::HexBytes;

struct CParseCase {
    const char* szName;
    std::string strLine;
    bool bValid;
    int nType = 0;
    std::uint32_t dwAddress = 0;
    std::string strData = "";
};

// Test names, not bytes, in failure messages.
void PrintTo(const CParseCase& c, std::ostream* out) {
    *out << c.szName;
}

class IntelHexRecordParse : public ::testing::TestWithParam<CParseCase> {};
class SRecordParse : public ::testing::TestWithParam<CParseCase> {};

void Check(const CParseCase& c, bool valid, const CHexRecord& record) {
    ASSERT_EQ(valid, c.bValid) << c.strLine;
    if (valid) {
        EXPECT_EQ(record.byType, c.nType);
        EXPECT_EQ(record.dwAddress, c.dwAddress);
        EXPECT_EQ(HexBytes(record.byData.data(), record.nDataLength), c.strData);
    }
}

TEST_P(IntelHexRecordParse, Judges) {
    CHexRecord record;
    Check(GetParam(), ParseIntelHexRecord(GetParam().strLine, record), record);
}

TEST_P(SRecordParse, Judges) {
    CHexRecord record;
    Check(GetParam(), ParseSRecord(GetParam().strLine, record), record);
}

const CParseCase kIntelHexCases[] = {
    {"Data", ":0400100001020304E2", true, 0, 0x0010, "01 02 03 04"},
    {"LowerCaseDigits", ":0400100001020304e2", true, 0, 0x0010, "01 02 03 04"},
    {"TrailingBlanks", ":0400100001020304E2 \t ", true, 0, 0x0010, "01 02 03 04"},
    {"EndRecord", ":00000001FF", true, 1, 0, ""},
    {"LinearAddress", ":02000004FFF803", true, 4, 0, "FF F8"},
    {"UnknownTypeStillParses", ":00000006FA", true, 6, 0, ""},
    {"BadChecksum", ":0400100001020304E3", false},
    {"NonHexDigit", ":04001000010G0304E2", false},
    {"CountTooLarge", ":0500100001020304E1", false},
    {"CountTooSmall", ":0300100001020304E3", false},
    {"OddDigitCount", ":0400100001020304E", false},
    {"TrailingGarbage", ":0400100001020304E2;", false},
    {"BlankInside", ":04001000 01020304E2", false},
    {"ColonOnly", ":", false},
    {"NoColon", "0400100001020304E2", false},
    {"LeadingBlank", " :0400100001020304E2", false},
    {"NulByte",
     std::string(":04001000010\0"
                 "0304E2",
                 19),
     false},
    {"SignedDigits", ":+400100001020304E2", false},
};

const CParseCase kSRecordCases[] = {
    {"S1", "S107100001020304DE", true, 1, 0x1000, "01 02 03 04"},
    {"S2", "S20810100001020304CD", true, 2, 0x101000, "01 02 03 04"},
    {"S3", "S309FFF8000001020304F5", true, 3, 0xFFF80000, "01 02 03 04"},
    {"S0Header", "S00600004844521B", true, 0, 0, "48 44 52"},
    {"S9End", "S9031000EC", true, 9, 0x1000, ""},
    {"S5Count", "S5030002FA", true, 5, 0x0002, ""},
    {"LowerCaseDigits", "S309fff8000001020304f5", true, 3, 0xFFF80000, "01 02 03 04"},
    {"TrailingBlanks", "S107100001020304DE\t ", true, 1, 0x1000, "01 02 03 04"},
    {"BadChecksum", "S107100001020304DF", false},
    {"CountTooLarge", "S108100001020304DD", false},
    {"CountBelowTheAddress", "S1021000ED", false},
    {"S4HasNoLayout", "S4031000EC", false},
    {"LowerCaseMark", "s107100001020304DE", false},
    {"NoTypeDigit", "SX07100001020304DE", false},
    {"NonHexDigit", "S1071000010Z0304DE", false},
    {"MarkOnly", "S1", false},
};

std::string CaseName(const ::testing::TestParamInfo<CParseCase>& info) {
    return info.param.szName;
}

INSTANTIATE_TEST_SUITE_P(Lines, IntelHexRecordParse, ::testing::ValuesIn(kIntelHexCases), CaseName);
INSTANTIATE_TEST_SUITE_P(Lines, SRecordParse, ::testing::ValuesIn(kSRecordCases), CaseName);

TEST(HexToBytes, ConvertsPairsLikeHexToInt) {
    std::uint8_t out[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    HexToBytes("1fG2", out, 2);
    // "G2" stops at once; a pair cut short converts what is there; an exhausted text gives 0.
    EXPECT_EQ(HexBytes(out, 2), "1F 00");
    HexToBytes("3A4", out, 3);
    EXPECT_EQ(HexBytes(out, 3), "3A 04 00");
    HexToBytes("2G", out, 1);
    EXPECT_EQ(out[0], 0x02);
    EXPECT_EQ(HexToBigEndian("FFF80000", 4), 0xFFF80000u);
    EXPECT_EQ(HexToBigEndian("1234", 2), 0x1234u);
}

// ---- line source ----

struct CLineCase {
    const char* szName;
    std::string strContent;
    std::vector<std::string> expected;  // "L:<text>" per line, "LONG" for an over-long line
};

// Test names, not bytes, in failure messages.
void PrintTo(const CLineCase& c, std::ostream* out) {
    *out << c.szName;
}

class LineSourceRead : public ::testing::TestWithParam<CLineCase> {};

TEST_P(LineSourceRead, SplitsLines) {
    CTempDir dir;
    const auto path = dir.Write("lines", GetParam().strContent);
    CLineSource source;
    ASSERT_TRUE(source.Open(path.string()));
    std::vector<std::string> got;
    std::string_view line;
    for (ELineResult r; (r = source.ReadLine(line)) != ELineResult::End;) {
        ASSERT_NE(r, ELineResult::Error);
        got.push_back(r == ELineResult::TooLong ? "LONG" : "L:" + std::string(line));
        ASSERT_LE(got.size(), 100u);
    }
    EXPECT_EQ(got, GetParam().expected);
    EXPECT_EQ(source.GetPosition(), GetParam().strContent.size());
}

const std::string k1024(1024, 'A');

const CLineCase kLineCases[] = {
    {"Lf", "a\nb\n", {"L:a", "L:b"}},
    {"CrLf", "a\r\nb\r\n", {"L:a", "L:b"}},
    {"OnlyOneCrIsRemoved", "a\r\r\n", {"L:a\r"}},
    {"LoneCrIsNoLineEnd", "a\rb\n", {"L:a\rb"}},
    {"LastLineWithoutLf", "a\nb", {"L:a", "L:b"}},
    {"EmptyAndBlankLinesAreSkipped", "\n\r\na\n \t\r\n\tb\n  ", {"L:a", "L:\tb"}},
    {"ByteOrderMarkAtTheStart",
     "\xEF\xBB\xBF"
     "a\nb\n",
     {"L:a", "L:b"}},
    {"ByteOrderMarkElsewhereStays",
     "a\n\xEF\xBB\xBF"
     "b\n",
     {"L:a",
      "L:\xEF\xBB\xBF"
      "b"}},
    {"ClosingCtrlZ", "a\r\nb\r\n\x1A", {"L:a", "L:b"}},
    {"ClosingCtrlZsAndLineEnds", "a\nb\x1A\r\n\x1A\x1A\n", {"L:a", "L:b"}},
    {"CtrlZBeforeMoreTextStays", "a\n\x1A\nb\n", {"L:a", "L:\x1A", "L:b"}},
    {"CtrlZFollowedByABlankStays", "a\n\x1A \n", {"L:a", "L:\x1A "}},
    {"OnlyCtrlZ", "\x1A", {}},
    {"Empty", "", {}},
    {"LineOfTheLimit", k1024 + "\nx\n", {"L:" + k1024, "L:x"}},
    {"LineOfTheLimitWithCr", k1024 + "\r\nx\n", {"L:" + k1024, "L:x"}},
    {"LineOneOverTheLimit", k1024 + "B\nx\n", {"LONG", "L:x"}},
    {"LineOneOverTheLimitWithCr", k1024 + "B\r\nx\n", {"LONG", "L:x"}},
    {"MegabyteLineIsSkipped", "a\n" + std::string(1 << 20, 'C') + "\nb\n", {"L:a", "LONG", "L:b"}},
    {"MegabyteLastLineWithoutLf", std::string(1 << 20, 'C'), {"LONG"}},
};

std::string LineCaseName(const ::testing::TestParamInfo<CLineCase>& info) {
    return info.param.szName;
}

INSTANTIATE_TEST_SUITE_P(Files, LineSourceRead, ::testing::ValuesIn(kLineCases), LineCaseName);

TEST(LineSource, PositionFollowsTheLinesAndRewindStartsOver) {
    CTempDir dir;
    CLineSource source;
    ASSERT_TRUE(source.Open(dir.Write("lines", "abc\r\nde\nf").string()));
    EXPECT_EQ(source.GetSize(), 9u);
    std::string_view line;
    ASSERT_EQ(source.ReadLine(line), ELineResult::Line);
    EXPECT_EQ(source.GetPosition(), 5u);
    ASSERT_EQ(source.ReadLine(line), ELineResult::Line);
    EXPECT_EQ(source.GetPosition(), 8u);
    ASSERT_EQ(source.ReadLine(line), ELineResult::Line);
    EXPECT_EQ(line, "f");
    EXPECT_EQ(source.GetPosition(), 9u);
    EXPECT_EQ(source.ReadLine(line), ELineResult::End);
    ASSERT_TRUE(source.Rewind());
    EXPECT_EQ(source.GetPosition(), 0u);
    ASSERT_EQ(source.ReadLine(line), ELineResult::Line);
    EXPECT_EQ(line, "abc");
}

TEST(LineSource, LinesAcrossTheBufferEdgeStayWhole) {
    // Lines of 37 bytes never line up with the buffer, so many of them straddle its edge.
    std::string content;
    for (int i = 0; i < 4000; ++i) {
        content += std::string(35, static_cast<char>('a' + i % 26)) + "\r\n";
    }
    CTempDir dir;
    CLineSource source;
    ASSERT_TRUE(source.Open(dir.Write("lines", content).string()));
    std::string_view line;
    for (int i = 0; i < 4000; ++i) {
        ASSERT_EQ(source.ReadLine(line), ELineResult::Line);
        ASSERT_EQ(line, std::string(35, static_cast<char>('a' + i % 26))) << i;
    }
    EXPECT_EQ(source.ReadLine(line), ELineResult::End);
}

TEST(LineSource, RefusesWhatIsNoRegularFile) {
    CTempDir dir;
    CLineSource source;
    EXPECT_FALSE(source.Open((dir.Path() / "missing").string()));
    EXPECT_FALSE(source.Open(dir.Path().string()));
    EXPECT_FALSE(source.IsOpen());
}

TEST(LineSource, HoldsNoMoreThanAFixedBuffer) {
    // The whole reading state is a fixed-size object: no line or file grows it.
    EXPECT_LE(sizeof(CLineSource), 20u * 1024u);
}

}  // namespace
