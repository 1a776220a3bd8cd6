// srec_cat, an independent implementation of both formats, writes random images into the write
// window; the data frames `corvanel inspect --frames` prints, put together again, must be
// exactly those bytes, each once.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cli/CliRunner.h"
#include "tests/support/ImageAssembly.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace corvanel::test;

const char* const kSrecCat = "/usr/bin/srec_cat";

struct COracleCase {
    const char* szName;
    std::vector<std::string> format;  // srec_cat output options
    std::uint32_t dwStart;            // write window, inclusive
    std::uint32_t dwEnd;
};

// GoogleTest finds this by argument-dependent lookup and prints the short name for a failing case,
// where it would otherwise dump the struct's raw bytes.
void PrintTo(const COracleCase& c, std::ostream* out) {
    *out << c.szName;
}

// Always eight upper-case digits, so the longest text is 2 + 8 characters and a terminator, 11 of
// the 16 bytes. The default prefix suits srec_cat's -offset; the --window argument is built with
// an empty one.
std::string Hex(std::uint32_t value, const char* prefix = "0x") {
    char text[16];
    std::snprintf(text, sizeof text, "%s%08X", prefix, static_cast<unsigned>(value));
    return text;
}

class InspectOracleTest : public ::testing::TestWithParam<COracleCase> {};

TEST_P(InspectOracleTest, ReassembledFramesAreTheImage) {
    if (!std::filesystem::exists(kSrecCat)) {
        GTEST_SKIP() << kSrecCat << " is not installed";
    }
    const COracleCase& c = GetParam();
    // A fixed seed per window makes a failure repeatable; cases that share a start address also
    // share their random bytes.
    std::mt19937 random(c.dwStart ^ 0x5EEDu);
    // Drawn as int because the standard does not allow a character-sized type as the
    // distribution's result type.
    std::uniform_int_distribution<int> byte(0, 255);
    CTempDir dir;

    // Three disjoint random pieces, the first across a 64 KiB boundary.
    CImageAssembly expected;
    std::vector<std::string> args = {kSrecCat};
    // With a window of FFF80000-FFFFDFFF the pieces start at FFF8FFB3, FFFA3456 and FFFFDC18. The
    // first has 77 bytes before FFF90000 and the rest after it; the last has 1000 bytes and so
    // ends exactly on FFFFDFFF, which tests the inclusive end.
    const std::uint32_t pieceStart[] = {c.dwStart + 0x10000u - 77u, c.dwStart + 0x23456u,
                                        c.dwEnd - 999u};
    for (int i = 0; i < 3; ++i) {
        std::vector<std::uint8_t> data(i == 2 ? 1000 : 4097);
        for (std::uint8_t& b : data) {
            b = static_cast<std::uint8_t>(byte(random));
        }
        ASSERT_TRUE(expected.Add(pieceStart[i], data));
        const std::string name = "piece" + std::to_string(i) + ".bin";
        // Built from iterators, so zero bytes in the random data do not end the string early.
        dir.Write(name, std::string(data.begin(), data.end()));
        args.insert(args.end(),
                    {(dir.Path() / name).string(), "-binary", "-offset", Hex(pieceStart[i])});
    }
    const std::string image = (dir.Path() / "image.txt").string();
    // The format options must follow the output file's name, since srec_cat applies them to that
    // file.
    args.insert(args.end(), {"-o", image});
    args.insert(args.end(), c.format.begin(), c.format.end());
    ASSERT_EQ(RunProgram(args), 0) << "srec_cat failed";

    const std::string window = Hex(c.dwStart, "") + ":" + Hex(c.dwEnd, "");
    const CCliResult run = RunCorvanel({"inspect", "--frames", "--window", window, image});
    ASSERT_EQ(run.nExit, 0) << run.strErr;

    std::istringstream lines(run.strOut);
    std::string line;
    std::vector<std::vector<std::uint8_t>> frames;
    while (std::getline(lines, line)) {
        frames.push_back(ParseHexBytes(line));
    }
    // Stops here on short output, because the front and back frames are read next.
    ASSERT_GE(frames.size(), 2u);
    EXPECT_EQ(frames.front()[0], 0x00) << "start frame first";
    EXPECT_EQ(HexBytes(frames.back()), "F0 02 00 FD") << "end frame last";
    CImageAssembly got;
    // Skips the start and end frames; only what lies between them is data.
    for (std::size_t i = 1; i + 1 < frames.size(); ++i) {
        EXPECT_TRUE(got.AddDataFrame(frames[i])) << HexBytes(frames[i]);
    }
    // Overlaps would reveal a byte sent twice, which a comparison of contents alone could miss
    // when both copies agree.
    EXPECT_EQ(got.GetOverlaps(), 0u);
    EXPECT_EQ(got.Compare(expected), "");
}

// The S28 case has a low window because its records carry three address bytes and cannot reach
// FFF80000. Both windows span 7E000 bytes, so the piece offsets fit either one. The names become
// part of the test names and may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Formats, InspectOracleTest,
    ::testing::Values(
        COracleCase{
            "IntelHexLinear255", {"-intel", "-Output_Block_Size=255"}, 0xFFF80000u, 0xFFFFDFFFu},
        COracleCase{
            "IntelHexLinear16", {"-intel", "-Output_Block_Size=16"}, 0xFFF80000u, 0xFFFFDFFFu},
        COracleCase{"S37",
                    {"-motorola", "-address-length=4", "-disable=data-count"},
                    0xFFF80000u,
                    0xFFFFDFFFu},
        COracleCase{
            "S28",
            {"-motorola", "-address-length=3", "-disable=data-count", "-Output_Block_Size=64"},
            0x00100000u,
            0x0017DFFFu}),
    [](const ::testing::TestParamInfo<COracleCase>& param) { return param.param.szName; });

}  // namespace
