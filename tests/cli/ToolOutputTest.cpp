// The tools' output layer: what reaches a terminal or a JSON reader of outside text.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "cli/ToolOutput.h"

namespace {

struct CTextCase {
    const char* pszName;
    std::string strIn;
    std::string strTerminal;
    std::string strJson;  ///< without the quotes
};

void PrintTo(const CTextCase& row, std::ostream* out) {
    *out << row.pszName;
}

class ToolOutputTest : public ::testing::TestWithParam<CTextCase> {};

TEST_P(ToolOutputTest, TerminalTextShowsControlsEscaped) {
    EXPECT_EQ(TerminalText(GetParam().strIn), GetParam().strTerminal);
}

TEST_P(ToolOutputTest, JsonStringEscapesAsJsonDoes) {
    EXPECT_EQ(JsonString(GetParam().strIn), "\"" + GetParam().strJson + "\"");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ToolOutputTest,
    ::testing::Values(
        CTextCase{"PlainAscii", "Stage Controller SN-01", "Stage Controller SN-01",
                  "Stage Controller SN-01"},
        // "ステージ": valid UTF-8 stays as it is in both.
        CTextCase{"Japanese", "\xE3\x82\xB9\xE3\x83\x86\xE3\x83\xBC\xE3\x82\xB8",
                  "\xE3\x82\xB9\xE3\x83\x86\xE3\x83\xBC\xE3\x82\xB8",
                  "\xE3\x82\xB9\xE3\x83\x86\xE3\x83\xBC\xE3\x82\xB8"},
        CTextCase{"EscapeSequence", "SN\x1b[2J\x1b]0;owned\x07", "SN\\x1b[2J\\x1b]0;owned\\x07",
                  "SN\\u001b[2J\\u001b]0;owned\\u0007"},
        CTextCase{"LineBreaksAndTab", "a\r\nb\tc", "a\\x0d\\x0ab\\x09c", "a\\u000d\\nb\\tc"},
        CTextCase{"Delete", std::string("x\x7Fy"), "x\\x7fy", "x\\u007fy"},
        // U+009B is a one-character CSI to some terminals.
        CTextCase{"C1Control",
                  "a\xC2\x9B"
                  "31mb",
                  "a\\xc2\\x9b31mb", "a\\u009b31mb"},
        CTextCase{"LatinIsNotC1", "\xC2\xA0\xC3\xA9", "\xC2\xA0\xC3\xA9", "\xC2\xA0\xC3\xA9"},
        CTextCase{"NotUtf8", "a\xFF\xE3\x82z", "a\\xff\\xe3\\x82z", "a\\ufffd\\ufffd\\ufffdz"},
        CTextCase{"QuotesAndBackslash", "\"q\\", "\"q\\", "\\\"q\\\\"},
        CTextCase{"Empty", "", "", ""}),
    [](const ::testing::TestParamInfo<CTextCase>& param) { return param.param.pszName; });

}  // namespace
