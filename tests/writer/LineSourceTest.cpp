#include "writer/LineSource.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/RecordBuilder.h"
#include "tests/support/TestSupport.h"
#include "writer/ImageReader.h"
#include "writer/Results.h"

namespace {

using corvanel::test::CTempDir;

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

// An image in a folder and a file of Japanese names is opened, checked and read whole.
TEST(LineSource, ReadsAnImageOfAJapaneseNameInAJapaneseFolder) {
    namespace fs = std::filesystem;
    CTempDir dir;
    const fs::path folder = dir.Path() / u8"ファームウェア";
    fs::create_directory(folder);
    const std::string image = corvanel::test::JoinLines(
        {corvanel::test::IntelHexBase(0x04, 0xFFF8),
         corvanel::test::IntelHexData(0x0000, corvanel::test::CountingBytes(16)),
         corvanel::test::IntelHexEnd()},
        "\r\n");
    std::ofstream(folder / u8"更新イメージ.fwu", std::ios::binary) << image;
    const std::u8string path = (folder / u8"更新イメージ.fwu").u8string();

    CImageReader reader(0xFFF80000u, 0xFFFFDFFFu);
    ASSERT_TRUE(reader.Open(std::string(path.begin(), path.end())));
    EXPECT_EQ(reader.GetSize(), image.size());
    EXPECT_EQ(reader.CheckImage(), kResultOk);
}

}  // namespace
