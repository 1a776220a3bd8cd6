#include "app/CommonProc.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/PlatformFile.h"
#include "tests/app/AppProbe.h"
#include "tests/support/TestSupport.h"

namespace {

struct HexCase {
    const char* text;
    std::uint32_t value;
};

class HexToIntTest : public ::testing::TestWithParam<HexCase> {};

TEST_P(HexToIntTest, ConvertsLeadingHexDigits) {
    EXPECT_EQ(CCommonProc::HexToInt(GetParam().text), GetParam().value) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(Cases, HexToIntTest,
                         ::testing::Values(HexCase{"", 0}, HexCase{"FFF80000", 0xFFF80000u},
                                           HexCase{"fff80000", 0xFFF80000u},
                                           HexCase{"FfF8dEaD", 0xFFF8DEADu}, HexCase{" 12", 0},
                                           HexCase{"1FH", 0x1F}, HexCase{"0x10", 0},
                                           HexCase{"123456789", 0x23456789u},
                                           HexCase{"FFFFFFFF", 0xFFFFFFFFu}, HexCase{"g1", 0},
                                           HexCase{"09:", 9}, HexCase{"\xC2\xB5", 0}));

struct RadixCase {
    const char* text;
    int radix;
    bool expected;
};

class IsDigitsOfRadixTest : public ::testing::TestWithParam<RadixCase> {};

TEST_P(IsDigitsOfRadixTest, JudgesWholeText) {
    const RadixCase& c = GetParam();
    const int length = static_cast<int>(std::string(c.text).size());
    EXPECT_EQ(CCommonProc::IsDigitsOfRadix(c.text, length, c.radix), c.expected)
        << "'" << c.text << "' radix " << c.radix;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IsDigitsOfRadixTest,
    ::testing::Values(
        RadixCase{"", 10, false}, RadixCase{"", 16, false}, RadixCase{"", 8, false},
        RadixCase{"-", 10, true}, RadixCase{"-5", 10, true}, RadixCase{"12a", 10, false},
        RadixCase{"+5", 10, false}, RadixCase{"5-", 10, false}, RadixCase{" ", 10, false},
        RadixCase{"12a", 16, true}, RadixCase{"12g", 16, false}, RadixCase{"FFF80000", 16, true},
        RadixCase{"fff80000", 16, true}, RadixCase{"0x10", 16, false}, RadixCase{"10h", 16, false},
        RadixCase{"-1", 16, false}, RadixCase{"anything?", 8, true}, RadixCase{"\xB9", 10, false}));

TEST(IsDigitsOfRadix, ZeroLengthOfNonEmptyTextPasses) {
    EXPECT_TRUE(CCommonProc::IsDigitsOfRadix("xyz", 0, 10));
}

TEST(IsDigitsOfRadix, LooksOnlyAtTheGivenLength) {
    EXPECT_TRUE(CCommonProc::IsDigitsOfRadix("12zz", 2, 10));
    EXPECT_FALSE(CCommonProc::IsDigitsOfRadix("12zz", 3, 10));
}

// A copy of a program in a folder with a Japanese name finds that folder as its own.
TEST(GetModuleDirectory, IsTheFolderOfTheProgramsFileWhereverItIsCopied) {
    namespace fs = std::filesystem;
    corvanel::test::CTempDir dir;
    const fs::path folder = dir.Path() / u8"ファームウェア書込";
    fs::create_directory(folder);
    const fs::path copy = folder / corvanel::test::AppProbePath().filename();
    fs::copy_file(corvanel::test::AppProbePath(), copy);

    const std::string answer = corvanel::test::AskAppProbe("module-dir", copy);
    ASSERT_FALSE(answer.empty());
    EXPECT_TRUE(answer.back() == '/' || answer.back() == '\\') << answer;
    EXPECT_EQ(PathFromUtf8(answer), folder / "") << answer;
}

TEST(PathExists, TellsFilesFromDirectories) {
    corvanel::test::CTempDir dir;
    const std::string file = dir.Write("image.fwu", "x").string();
    const std::string folder = dir.Path().string();
    const std::string missing = (dir.Path() / "missing.fwu").string();

    EXPECT_TRUE(CCommonProc::PathExists(file.c_str(), false));
    EXPECT_FALSE(CCommonProc::PathExists(file.c_str(), true));
    EXPECT_TRUE(CCommonProc::PathExists(folder.c_str(), true));
    EXPECT_FALSE(CCommonProc::PathExists(folder.c_str(), false));
    EXPECT_FALSE(CCommonProc::PathExists(missing.c_str(), false));
    EXPECT_FALSE(CCommonProc::PathExists(missing.c_str(), true));
}

TEST(PathExists, TakesJapaneseNames) {
    corvanel::test::CTempDir dir;
    std::filesystem::create_directory(dir.Path() / u8"日本語");
    const std::string folder = (dir.Path() / u8"日本語").string();
    EXPECT_TRUE(CCommonProc::PathExists(folder.c_str(), true));
    EXPECT_FALSE(CCommonProc::PathExists((folder + "x").c_str(), true));
}

TEST(PathExists, JudgesWildcardsByTheFirstMatch) {
    corvanel::test::CTempDir dir;
    dir.Write("only.fwu", "x");
    const std::string pattern = (dir.Path() / "*.fwu").string();
    const std::string none = (dir.Path() / "*.hex").string();
    EXPECT_TRUE(CCommonProc::PathExists(pattern.c_str(), false));
    EXPECT_FALSE(CCommonProc::PathExists(pattern.c_str(), true));
    EXPECT_FALSE(CCommonProc::PathExists(none.c_str(), false));
}

}  // namespace

namespace {

TEST(HexDigitValue, EveryByteAgreesWithHexToInt) {
    for (int b = 1; b < 256; ++b) {
        const char text[2] = {static_cast<char>(b), '\0'};
        const bool digit =
            (b >= '0' && b <= '9') || (b >= 'a' && b <= 'f') || (b >= 'A' && b <= 'F');
        const int expected = digit ? static_cast<int>(CCommonProc::HexToInt(text)) : -1;
        EXPECT_EQ(CCommonProc::HexDigitValue(static_cast<char>(b)), expected) << b;
    }
    EXPECT_EQ(CCommonProc::HexDigitValue('\0'), -1);
    EXPECT_EQ(CCommonProc::HexDigitValue('F'), 15);
    EXPECT_EQ(CCommonProc::HexDigitValue('a'), 10);
}

}  // namespace
