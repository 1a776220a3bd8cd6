#include "writer/HexRecord.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tests/support/TestSupport.h"

namespace {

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

}  // namespace
