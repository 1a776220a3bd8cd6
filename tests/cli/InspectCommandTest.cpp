#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/cli/CliRunner.h"
#include "tests/cli/ToolRun.h"
#include "tests/support/TestSupport.h"

namespace {

using corvanel::test::CCliResult;
using corvanel::test::CTempDir;
using corvanel::test::CToolRun;
using corvanel::test::DataDir;
using corvanel::test::EToolOut;
using corvanel::test::EToolStart;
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

// 128 contiguous bytes in eight 16-byte records: eight frames as read, three packed.
TEST(Inspect, PackShowsTheFramesBothWaysAndPrintsThePackedOnes) {
    const CCliResult summary = RunCorvanel({"inspect", "--pack", Fixture("contiguous16.hex")});
    EXPECT_EQ(summary.nExit, 0) << summary.strErr;
    EXPECT_NE(summary.strOut.find("data frames: 8\npacked:      3 data frames of up to 57 bytes "
                                  "(2.67 times fewer)\ndata bytes:  128\n"),
              std::string::npos)
        << summary.strOut;

    const CCliResult frames =
        RunCorvanel({"inspect", "--pack", "--frames", Fixture("contiguous16.hex")});
    EXPECT_EQ(frames.nExit, 0) << frames.strErr;
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < frames.strOut.size();) {
        const std::size_t end = frames.strOut.find('\n', at);
        lines.push_back(frames.strOut.substr(at, end - at + 1));
        at = end + 1;
    }
    ASSERT_EQ(lines.size(), 5u) << frames.strOut;
    EXPECT_EQ(lines[0], kStartFrame);
    // Count bytes 3E (57 data bytes) and 13 (the last 14), at FFF80000, FFF80039, FFF80072.
    EXPECT_EQ(lines[1].substr(0, 18), "0F 3E FF F8 00 00 ");
    EXPECT_EQ(lines[2].substr(0, 18), "0F 3E FF F8 00 39 ");
    EXPECT_EQ(lines[3].substr(0, 18), "0F 13 FF F8 00 72 ");
    EXPECT_EQ(lines[4], kEndFrame);
}

struct PackedCase {
    const char* file;
    const char* frames;  ///< the summary's lines from "data frames:" to "data bytes:"
};

void PrintTo(const PackedCase& c, std::ostream* out) {
    *out << c.file;
}

class InspectPackedTest : public ::testing::TestWithParam<PackedCase> {};

// Packing only joins short blocks: it never takes more frames, and says so when it gains none.
TEST_P(InspectPackedTest, SaysWhatPackingGains) {
    const CCliResult run = RunCorvanel({"inspect", "--pack", Fixture(GetParam().file)});
    EXPECT_EQ(run.nExit, 0) << run.strErr;
    EXPECT_NE(run.strOut.find(GetParam().frames), std::string::npos) << run.strOut;
}

INSTANTIATE_TEST_SUITE_P(
    Files, InspectPackedTest,
    ::testing::Values(
        // srec_cat's S3 records of up to 250 bytes, contiguous: each goes whole.
        PackedCase{"long-srecords.s37",
                   "data frames: 5\npacked:      5 data frames (no fewer: joining contiguous "
                   "blocks into frames of up to 57 bytes saves none here)\ndata bytes:  1000\n"},
        // Two records of 250 bytes go whole; eight of 16 after a gap become three.
        PackedCase{"long-and-short-srecords.s37",
                   "data frames: 10\npacked:      5 data frames (2.00 times fewer; blocks of up to "
                   "57 bytes joined, longer ones whole)\ndata bytes:  628\n"}));

struct RefusedCase {
    const char* file;
    int exitStatus;
    const char* text;
    const char* where;  // what follows the file's name on the next line of stderr
};

class InspectRefusedTest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(InspectRefusedTest, ExitsWithTheResultAndPrintsNoFrames) {
    const RefusedCase& c = GetParam();
    const CCliResult frames = RunCorvanel({"inspect", "--frames", Fixture(c.file)});
    EXPECT_EQ(frames.nExit, c.exitStatus);
    EXPECT_EQ(frames.strOut, "");
    // The log line as the window shows it, then the line and what is wrong, as compilers say it.
    EXPECT_EQ(frames.strErr, std::string(c.text) + Fixture(c.file) + c.where + "\n");

    const CCliResult summary = RunCorvanel({"inspect", Fixture(c.file)});
    EXPECT_EQ(summary.nExit, c.exitStatus);
    EXPECT_NE(summary.strOut.find("verdict:     refused"), std::string::npos) << summary.strOut;
}

INSTANTIATE_TEST_SUITE_P(
    Results, InspectRefusedTest,
    ::testing::Values(
        RefusedCase{"outside.hex", 13, "ERR : アドレスはROM領域です。\n",
                    ":4: address FFFFE000 is outside the write window FFF80000-FFFFDFFF"},
        RefusedCase{"too-big.hex", 10, "ERR : ファイルサイズエラー\n",
                    ":2: the image ends at FFFFE003, past the write window FFF80000-FFFFDFFF"},
        RefusedCase{"bad-checksum.hex", 4, "ERR : ファイルフォーマットエラー\n",
                    ":3: record checksum is 00, the record needs E2"},
        // Cut at a line end: no end record.
        RefusedCase{"cut-short.hex", 4, "ERR : ファイルフォーマットエラー\n",
                    ": no end record: the file may be cut short"},
        // objcopy -O ihex --change-addresses 0xFFFC0000 of an x86 object (fw.o of
        // "const char greeting[] = ...; int Greet(int i) {...}"): .text and .rodata both
        // at FFFC0000. srec_cat refuses it too ("multiple 0xFFFC0000 values").
        RefusedCase{"overlap.hex", 4, "ERR : ファイルフォーマットエラー\n",
                    ":3: address FFFC0000 was given 83 on line 2; this record gives 68"},
        // The image ends at its last record; the first record past the window is line 3.
        RefusedCase{"past-the-end.hex", 10, "ERR : ファイルサイズエラー\n",
                    ":3: record FFFFE000-FFFFE00F is the first to lie past the end of the write "
                    "window FFF80000-FFFFDFFF (the image ends at FFFFE02F)"},
        // Two start address records after the end record push the last data record out of
        // the last three.
        RefusedCase{"after-end.hex", 4, "ERR : ファイルフォーマットエラー\n",
                    ":3: records follow the end record on this line: the image's last data "
                    "record must be the second- or third-last record of the file"}));

// The file's name as the user gave it, relative or odd, is the one the message shows.
TEST(Inspect, NamesTheFileAsGivenAndWarnsOfAnUnprovableEnd) {
    const CTempDir dir;
    dir.Write("fw.srec", "S3090000000001020304EC\nS3090000000401020304E8\n");
    CToolRun run(dir, {"inspect", "fw.srec", "--window", "0:FFFF"});
    ASSERT_EQ(run.WaitFor(std::chrono::seconds(30)), 0) << run.Err();
    EXPECT_EQ(run.Err(),
              "fw.srec: warning: no end record (S7, S8 or S9) and no count record (S5 or S6): the "
              "file cannot show that it is complete\n");

    dir.Write("fw.hex", ":0400000001020304F2\n:00000001FF\n\x1A:00000001FF\n");
    CToolRun refused(dir, {"inspect", "--window", "0:FFFF", "fw.hex"});
    ASSERT_EQ(refused.WaitFor(std::chrono::seconds(30)), 4);
    EXPECT_EQ(refused.Err(),
              "ERR : ファイルフォーマットエラー\nfw.hex:3: Ctrl-Z (1Ah) at column 1 before the end "
              "of the file: a text-mode reader stops there and the records after it would be "
              "lost\n");
}

TEST(Inspect, MissingFileIsAnOpenError) {
    const CCliResult run = RunCorvanel({"inspect", "--frames", Fixture("no-such-file.hex")});
    EXPECT_EQ(run.nExit, 21);
    EXPECT_EQ(run.strOut, "");
    EXPECT_EQ(run.strErr.substr(0, run.strErr.find('\n') + 1), "ERR : ファイルオープンエラー\n");
}

// A folder, and a name with nothing behind it: what is wrong is said, the same way as write says
// it.
TEST(Inspect, WhatCannotBeOpenedIsSaidWhy) {
    const CTempDir dir;
    std::filesystem::create_directory(dir.Path() / "folder");
    for (const auto& [file, why] : {std::pair<std::string, std::string>{"folder", "it is a folder"},
                                    {"none.hex", "no such file"}}) {
        CToolRun run(dir, {"inspect", file});
        EXPECT_EQ(run.WaitFor(std::chrono::seconds(30)), 21);
        EXPECT_EQ(run.Out(), "");
        EXPECT_EQ(run.Err(), "ERR : ファイルオープンエラー\ncorvanel inspect: cannot open '" +
                                 file + "': " + why + "\n");
    }
}

// An empty file, given by name or on standard input, is said to be empty: no format is made up
// for it.
TEST(Inspect, AnEmptyImageIsSaidToBeEmpty) {
    const CTempDir dir;
    const std::filesystem::path empty = dir.Write("empty.hex", "");
    for (const bool piped : {false, true}) {
        CToolRun run(dir, {"inspect", piped ? "-" : "empty.hex"}, EToolOut::File,
                     piped ? empty : std::filesystem::path());
        EXPECT_EQ(run.WaitFor(std::chrono::seconds(30)), 4);
        EXPECT_NE(run.Out().find("format:      none: the file is empty\n"), std::string::npos)
            << run.Out();
        EXPECT_NE(run.Out().find("verdict:     refused"), std::string::npos) << run.Out();
        EXPECT_EQ(run.Err(), std::string("ERR : ファイルフォーマットエラー\n") +
                                 (piped ? "<stdin>" : "empty.hex") +
                                 ": the file is empty: there is nothing to write\n");
    }
}

// Started without a standard input at all: said once, with the system's reason.
TEST(Inspect, AClosedStandardInputIsSaidOnceWithItsReason) {
    const CTempDir dir;
    CToolRun run(dir, {"inspect", "-"}, EToolOut::File, {}, EToolStart::InputClosed);
    EXPECT_EQ(run.WaitFor(std::chrono::seconds(30)), 21);
    EXPECT_EQ(run.Out(), "");
    EXPECT_EQ(run.Err(),
              "ERR : ファイルオープンエラー\ncorvanel inspect: cannot read the image from standard "
              "input: Bad file descriptor\n");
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
