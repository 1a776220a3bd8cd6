#include <gtest/gtest.h>

#include <string>

#include "tests/cli/CliRunner.h"
#include "tests/support/TestSupport.h"

namespace {

using corvanel::test::CCliResult;
using corvanel::test::DataDir;
using corvanel::test::RunCorvanel;

std::string Fixture(const char* name) {
    return (DataDir() / "cli" / name).string();
}

constexpr const char* kStartFrame = "00 0C 00 00 FF F8 00 00 FF FF DF FF 00 20\n";
constexpr const char* kEndFrame = "F0 02 00 FD\n";

struct FramesCase {
    const char* file;
    const char* dataFrames;
};

class InspectFramesTest : public ::testing::TestWithParam<FramesCase> {};

TEST_P(InspectFramesTest, PrintsExactlyTheFramesAWriteSends) {
    const CCliResult run = RunCorvanel({"inspect", "--frames", Fixture(GetParam().file)});
    EXPECT_EQ(run.nExit, 0) << run.strErr;
    EXPECT_EQ(run.strOut, std::string(kStartFrame) + GetParam().dataFrames + kEndFrame);
    EXPECT_EQ(run.strErr, "");
}

INSTANTIATE_TEST_SUITE_P(
    Examples, InspectFramesTest,
    ::testing::Values(FramesCase{"one-block.hex", "0F 09 FF F8 00 00 01 02 03 04 F5\n"},
                      FramesCase{"merged.hex", "0F 0D FF F8 00 00 01 02 03 04 05 06 07 08 D7\n"},
                      FramesCase{"merged.s37", "0F 0D FF F8 00 00 01 02 03 04 05 06 07 08 D7\n"},
                      // An address record between the last data record and the end record
                      // does not move that record for the size test.
                      FramesCase{"address-record-after-data.hex",
                                 "0F 09 FF F8 E0 00 01 02 03 04 15\n"}));

TEST(Inspect, WindowOptionGoesIntoTheStartFrame) {
    const CCliResult run = RunCorvanel(
        {"inspect", "--frames", "--window", "fff80000:FFFFFFFF", Fixture("one-block.hex")});
    EXPECT_EQ(run.nExit, 0) << run.strErr;
    EXPECT_EQ(run.strOut.substr(0, run.strOut.find('\n') + 1),
              "00 0C 00 00 FF F8 00 00 FF FF FF FF 00 00\n");
}

TEST(Inspect, SummaryOfAGoodImage) {
    const CCliResult run = RunCorvanel({"inspect", Fixture("merged.hex")});
    EXPECT_EQ(run.nExit, 0) << run.strErr;
    EXPECT_NE(run.strOut.find("format:      Intel HEX\n"), std::string::npos) << run.strOut;
    EXPECT_NE(run.strOut.find("size:        68 bytes\n"), std::string::npos) << run.strOut;
    EXPECT_NE(run.strOut.find("image:       FFF80000-FFF80007\n"), std::string::npos);
    EXPECT_NE(run.strOut.find("data frames: 1\n"), std::string::npos);
    EXPECT_NE(run.strOut.find("data bytes:  8\n"), std::string::npos);
    EXPECT_NE(run.strOut.find("verdict:     the whole image would be written\n"),
              std::string::npos);
}

struct RefusedCase {
    const char* file;
    int exitStatus;
    const char* text;
};

class InspectRefusedTest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(InspectRefusedTest, ExitsWithTheResultAndPrintsNoFrames) {
    const RefusedCase& c = GetParam();
    const CCliResult frames = RunCorvanel({"inspect", "--frames", Fixture(c.file)});
    EXPECT_EQ(frames.nExit, c.exitStatus);
    EXPECT_EQ(frames.strOut, "");
    EXPECT_EQ(frames.strErr.substr(0, std::string(c.text).size()), c.text);

    const CCliResult summary = RunCorvanel({"inspect", Fixture(c.file)});
    EXPECT_EQ(summary.nExit, c.exitStatus);
    EXPECT_NE(summary.strOut.find("verdict:     refused"), std::string::npos) << summary.strOut;
}

INSTANTIATE_TEST_SUITE_P(
    Results, InspectRefusedTest,
    ::testing::Values(RefusedCase{"outside.hex", 13, "ERR : アドレスはROM領域です。\n"},
                      RefusedCase{"too-big.hex", 10, "ERR : ファイルサイズエラー\n"},
                      RefusedCase{"bad-checksum.hex", 4, "ERR : ファイルフォーマットエラー\n"},
                      // Cut at a line end: no end record.
                      RefusedCase{"cut-short.hex", 4, "ERR : ファイルフォーマットエラー\n"}));

TEST(Inspect, MissingFileIsAnOpenError) {
    const CCliResult run = RunCorvanel({"inspect", "--frames", Fixture("no-such-file.hex")});
    EXPECT_EQ(run.nExit, 21);
    EXPECT_EQ(run.strOut, "");
    EXPECT_EQ(run.strErr.substr(0, run.strErr.find('\n') + 1), "ERR : ファイルオープンエラー\n");
}

struct UsageCase {
    std::vector<std::string> args;
};

class InspectUsageTest : public ::testing::TestWithParam<UsageCase> {};

TEST_P(InspectUsageTest, BadUsageExitsWithTwo) {
    const CCliResult run = RunCorvanel(GetParam().args);
    EXPECT_EQ(run.nExit, 2) << run.strErr;
    EXPECT_EQ(run.strOut, "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InspectUsageTest,
    ::testing::Values(UsageCase{{"inspect"}}, UsageCase{{"inspect", "--bogus", "x.hex"}},
                      UsageCase{{"inspect", "--window", "FFF80000", "x.hex"}},
                      UsageCase{{"inspect", "--window", "FFFFDFFF:FFF80000", "x.hex"}},
                      UsageCase{{"inspect", "--window", "0x10:20", "x.hex"}},
                      UsageCase{{"inspect", "--window"}}, UsageCase{{"inspect", "a.hex", "b.hex"}},
                      UsageCase{{"no-such-command"}}, UsageCase{{}}));

}  // namespace
