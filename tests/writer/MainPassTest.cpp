#include "writer/ImageMainPass.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/support/RecordBuilder.h"
#include "tests/support/TestSupport.h"
#include "tests/writer/ReaderTestUtil.h"
#include "writer/LineSource.h"

// The main pass alone, without the check in front of it: which blocks it hands out, in
// which order, and where it stops.

namespace {

using namespace corvanel::test;

const std::string kEnd = "END";
const std::string kStop4 = "STOP -4";
const std::string kStop13 = "STOP -13";

struct CMainPassCase {
    const char* szName;
    bool bIntelHex;
    std::vector<std::string> lines;
    std::vector<std::string> expected;
    std::uint32_t dwStart = kWindowStart;
    std::uint32_t dwEnd = kWindowEnd;
};

// Test names, not bytes, in failure messages.
void PrintTo(const CMainPassCase& c, std::ostream* out) {
    *out << c.szName;
}

std::vector<std::string> RunMainPass(const CMainPassCase& c) {
    CTempDir dir;
    CLineSource source;
    EXPECT_TRUE(source.Open(dir.Write("image", JoinLines(c.lines, "\r\n")).string()));
    CMainPass pass(c.dwStart, c.dwEnd);
    pass.Reset(c.bIntelHex);
    return Drain([&](CBlock& block) { return pass.Next(source, block); });
}

class MainPass : public ::testing::TestWithParam<CMainPassCase> {};

TEST_P(MainPass, HandsOutTheseBlocks) {
    EXPECT_EQ(RunMainPass(GetParam()), GetParam().expected);
}

const CMainPassCase kIntelHexCases[] = {
    {"ThreeFourByteRecordsMergeAFourthStartsANewBlock",
     true,
     {Ext(0xFFF8), D(0x0000, 4, 1), D(0x0004, 4, 5), D(0x0008, 4, 9), D(0x000C, 4, 13),
      IntelHexEnd()},
     {Blk(0xFFF80000, 12, 1), Blk(0xFFF8000C, 4, 13), kEnd}},
    {"SixteenByteRecordsNeverMerge",
     true,
     {Ext(0xFFF8), D(0x0000, 16, 1), D(0x0010, 16, 17), IntelHexEnd()},
     {Blk(0xFFF80000, 16, 1), Blk(0xFFF80010, 16, 17), kEnd}},
    {"MergedLengthMustStayBelowFourteen",
     true,
     {Ext(0xFFF8), D(0x0000, 6, 1), D(0x0006, 7, 7), D(0x000D, 1, 14), IntelHexEnd()},
     {Blk(0xFFF80000, 13, 1), Blk(0xFFF8000D, 1, 14), kEnd}},
    {"RecordsWithAGapAreNotMerged",
     true,
     {Ext(0xFFF8), D(0x0000, 4, 1), D(0x0005, 4, 5), IntelHexEnd()},
     {Blk(0xFFF80000, 4, 1), Blk(0xFFF80005, 4, 5), kEnd}},
    {"LongRecordIsCutInto57ByteChunks",
     true,
     {Ext(0xFFF8), D(0x0000, 64, 1), IntelHexEnd()},
     {Blk(0xFFF80000, 57, 1), Blk(0xFFF80039, 7, 58), kEnd}},
    {"LastChunkTakesAFollowingShortRecord",
     true,
     {Ext(0xFFF8), D(0x0000, 64, 1), D(0x0040, 4, 65), IntelHexEnd()},
     {Blk(0xFFF80000, 57, 1), Blk(0xFFF80039, 11, 58), kEnd}},
    {"PendingBlockGoesBeforeTheChunks",
     true,
     {Ext(0xFFF8), D(0x0100, 4, 0xA0), D(0x0000, 64, 1), IntelHexEnd()},
     {Blk(0xFFF80100, 4, 0xA0), Blk(0xFFF80000, 57, 1), Blk(0xFFF80039, 7, 58), kEnd}},
    {"RecordOf114BytesGivesTwoChunks",
     true,
     {Ext(0xFFF8), D(0x0000, 114, 1), IntelHexEnd()},
     {Blk(0xFFF80000, 57, 1), Blk(0xFFF80039, 57, 58), kEnd}},
    {"RecordOf255BytesGivesFiveChunks",
     true,
     {Ext(0xFFF8), D(0x0000, 255, 0), IntelHexEnd()},
     {Blk(0xFFF80000, 57, 0), Blk(0xFFF80039, 57, 57), Blk(0xFFF80072, 57, 114),
      Blk(0xFFF800AB, 57, 171), Blk(0xFFF800E4, 27, 228), kEnd}},
    {"RecordOf58BytesLeavesOneByte",
     true,
     {Ext(0xFFF8), D(0x0000, 58, 1), IntelHexEnd()},
     {Blk(0xFFF80000, 57, 1), Blk(0xFFF80039, 1, 58), kEnd}},
    {"RecordOf57BytesIsNotCut",
     true,
     {Ext(0xFFF8), D(0x0000, 57, 1), IntelHexEnd()},
     {Blk(0xFFF80000, 57, 1), kEnd}},
    {"VectorAreaRecordIsDroppedAndHandsOutThePending",
     true,
     {Ext(0xFFFF), D(0xFF00, 4, 1), D(0xFF80, 16, 0x40), D(0xFF04, 4, 5), IntelHexEnd()},
     {Blk(0xFFFFFF00, 4, 1), Blk(0xFFFFFF04, 4, 5), kEnd},
     0xFFFF0000u,
     0xFFFFFFFFu},
    {"PendingWhoseFrameEndsAtTheVectorAreaIsKept",
     true,
     {Ext(0xFFFF), D(0xFF77, 4, 1), D(0xFF80, 16, 0x40), D(0xFF7B, 4, 5), IntelHexEnd()},
     {Blk(0xFFFFFF77, 8, 1), kEnd},
     0xFFFF0000u,
     0xFFFFFFFFu},
    {"PendingOneByteLowerIsHandedOutAtTheDrop",
     true,
     {Ext(0xFFFF), D(0xFF76, 4, 1), D(0xFF80, 16, 0x40), D(0xFF7A, 4, 5), IntelHexEnd()},
     {Blk(0xFFFFFF76, 4, 1), Blk(0xFFFFFF7A, 4, 5), kEnd},
     0xFFFF0000u,
     0xFFFFFFFFu},
    {"LongRecordInTheVectorAreaIsDropped",
     true,
     {Ext(0xFFFF), D(0xFF80, 128, 0), IntelHexEnd()},
     {kEnd}},
    {"EndRecordDoesNotEndThePass",
     true,
     {Ext(0xFFF8), D(0x0000, 4, 1), IntelHexEnd(), D(0x0100, 4, 5), IntelHexEnd()},
     {Blk(0xFFF80000, 4, 1), Blk(0xFFF80100, 4, 5), kEnd}},
    {"EmptyLinesAreSkippedAnywhere",
     true,
     {Ext(0xFFF8), D(0x0000, 4, 1), " \t", D(0x0004, 4, 5), "", IntelHexEnd(), ""},
     {Blk(0xFFF80000, 8, 1), kEnd}},
    {"ExtendedSegmentAddress",
     true,
     {IntelHexBase(0x02, 0x1000), D(0x0010, 4, 1), IntelHexEnd()},
     {Blk(0x00010010, 4, 1), kEnd},
     0x00000000u,
     0x000FFFFFu},
    {"AddressAndStartRecordsHandOutThePending",
     true,
     {Ext(0xFFF8), D(0x0000, 4, 1), IntelHexLine(0x05, 0, {0xFF, 0xF8, 0, 0}), D(0x0004, 4, 5),
      IntelHexLine(0x03, 0, {0, 0, 0, 0}), D(0x0008, 4, 9), Ext(0xFFF8), D(0x000C, 4, 13),
      IntelHexBase(0x02, 0), Ext(0xFFF8), D(0x0010, 4, 17), IntelHexEnd()},
     {Blk(0xFFF80000, 4, 1), Blk(0xFFF80004, 4, 5), Blk(0xFFF80008, 4, 9), Blk(0xFFF8000C, 4, 13),
      Blk(0xFFF80010, 4, 17), kEnd}},
    {"OffsetStartsAtZeroAndAppliesToLaterRecords",
     true,
     {D(0x0010, 4, 1), Ext(0x1234), D(0x0010, 4, 5), IntelHexEnd()},
     {Blk(0x00000010, 4, 1), Blk(0x12340010, 4, 5), kEnd},
     0x00000000u,
     0xFFFFFFFFu},
    {"RecordBelowTheWindowStops", true, {Ext(0xFFF7), D(0xFFFC, 4, 1), IntelHexEnd()}, {kStop13}},
    {"RecordAboveTheWindowStopsAndThePendingIsNotSent",
     true,
     {Ext(0xFFF8), D(0x0000, 16, 1), D(0x0010, 16, 17), D(0xFFF8, 16, 33), IntelHexEnd()},
     {Blk(0xFFF80000, 16, 1), kStop13},
     0xFFF80000u,
     0xFFF8FFFFu},
    {"RecordWhoseLastByteLeavesTheWindowStops",
     true,
     {Ext(0xFFFF), D(0xDFF0, 17, 1), IntelHexEnd()},
     {kStop13}},
    {"LongRecordWhoseLastByteLeavesTheWindowStops",
     true,
     {Ext(0xFFFF), D(0xDF80, 129, 1), IntelHexEnd()},
     {kStop13}},
    {"RecordEndingAtTheWindowEndIsSent",
     true,
     {Ext(0xFFFF), D(0xDFF0, 16, 1), IntelHexEnd()},
     {Blk(0xFFFFDFF0, 16, 1), kEnd}},
    {"RecordWrappingPastTheTopStops",
     true,
     {Ext(0xFFFF), D(0xFF7F, 255, 0), IntelHexEnd()},
     {kStop13},
     0xFFF80000u,
     0xFFFFFFFFu},
    {"ZeroLengthRecordIsAnEmptyBlock",
     true,
     {Ext(0xFFF8), D(0x0000, 0, 0), D(0x0100, 4, 1), IntelHexEnd()},
     {Blk(0xFFF80000, 0, 0), Blk(0xFFF80100, 4, 1), kEnd}},
    {"CorruptedRecordStopsAfterTheBlocksBeforeIt",
     true,
     {Ext(0xFFF8), D(0x0000, 16, 1), D(0x0010, 16, 17), ":0400200001020304F3", IntelHexEnd()},
     {Blk(0xFFF80000, 16, 1), kStop4}},
    {"LineWithoutColonStops",
     true,
     {Ext(0xFFF8), D(0x0000, 4, 1), "0400000001020304F2", IntelHexEnd()},
     {kStop4}},
    {"UnknownRecordTypeStops", true, {Ext(0xFFF8), ":00000006FA", IntelHexEnd()}, {kStop4}},
    {"LinearAddressWithFourBytesStops",
     true,
     {":04000004FFF8000001", D(0x0000, 4, 1), IntelHexEnd()},
     {kStop4}},
    {"SegmentAddressWithOneByteStops",
     true,
     {":01000002FFFE", D(0x0000, 4, 1), IntelHexEnd()},
     {kStop4}},
    {"LowerCaseDigitsAndTrailingBlanksAreFine",
     true,
     {":02000004fff803 \t", ":0400000001020304f2  ", ":00000001ff"},
     {Blk(0xFFF80000, 4, 1), kEnd}},
};

const CMainPassCase kSRecordCases[] = {
    {"HeaderAtTheTopIsIgnored",
     false,
     {S(0, 0, 4, 0x41), S(3, 0xFFF80000u, 4, 1), S(7, 0xFFF80000u, 0, 0)},
     {Blk(0xFFF80000, 4, 1), kEnd}},
    {"HeaderBeforeTheFirstHandOutIsIgnored",
     false,
     {S(3, 0xFFF80000u, 4, 1), S(0, 0, 4, 0x41), S(3, 0xFFF80004u, 4, 5)},
     {Blk(0xFFF80000, 8, 1), kEnd}},
    {"HeaderAfterTheFirstBlockStops",
     false,
     {S(3, 0xFFF80000u, 16, 1), S(3, 0xFFF80010u, 16, 17), S(0, 0, 4, 0x41),
      S(3, 0xFFF80020u, 4, 1)},
     {Blk(0xFFF80000, 16, 1), kStop4}},
    {"S3RecordsMerge",
     false,
     {S(3, 0xFFF80000u, 4, 1), S(3, 0xFFF80004u, 4, 5), S(3, 0xFFF80008u, 4, 9),
      S(3, 0xFFF8000Cu, 4, 13)},
     {Blk(0xFFF80000, 12, 1), Blk(0xFFF8000C, 4, 13), kEnd}},
    {"S1RecordsNeverMerge",
     false,
     {S(1, 0x1000, 4, 1), S(1, 0x1004, 4, 5), S(9, 0x1000, 0, 0)},
     {Blk(0x1000, 4, 1), Blk(0x1004, 4, 5), kEnd},
     0x1000u,
     0x1FFFu},
    {"S2RecordsNeverMerge",
     false,
     {S(2, 0x101000, 4, 1), S(2, 0x101004, 4, 5), S(8, 0x101000, 0, 0)},
     {Blk(0x101000, 4, 1), Blk(0x101004, 4, 5), kEnd},
     0x100000u,
     0x1FFFFFu},
    {"LongS3RecordIsNotCut", false, {S(3, 0xFFF80000u, 100, 1)}, {Blk(0xFFF80000, 100, 1), kEnd}},
    {"S1RecordOf250BytesIsOneBlock",
     false,
     {S(1, 0x1000, 250, 0)},
     {Blk(0x1000, 250, 0), kEnd},
     0x1000u,
     0x1FFFu},
    {"S1RecordOf251BytesStops",
     false,
     {S(1, 0x1000, 4, 1), S(1, 0x2000, 251, 0)},
     {kStop4},
     0x1000u,
     0x2FFFu},
    {"S1RecordOf252BytesStops", false, {S(1, 0x1000, 252, 0)}, {kStop4}, 0x1000u, 0x1FFFu},
    {"EndRecordsHandOutThePendingAndReadingGoesOn",
     false,
     {S(3, 0xFFF80000u, 4, 1), S(7, 0, 0, 0), S(3, 0xFFF80004u, 4, 5), S(8, 0, 0, 0),
      S(3, 0xFFF80008u, 4, 9), S(9, 0, 0, 0)},
     {Blk(0xFFF80000, 4, 1), Blk(0xFFF80004, 4, 5), Blk(0xFFF80008, 4, 9), kEnd}},
    // A count record that matches changes nothing: the blocks are those of the file without it,
    // even between two records that merge.
    {"MatchingCountRecordsAreTransparent",
     false,
     {S(3, 0xFFF80000u, 4, 1), "S5030001FB", S(3, 0xFFF80004u, 4, 5), S(6, 2, 0, 0), S(7, 0, 0, 0)},
     {Blk(0xFFF80000, 8, 1), kEnd}},
    {"S5CountOfAllDataRecordsAnyAddressSize",
     false,
     {S(0, 0, 3, 0x41), S(1, 0x1000, 4, 1), S(2, 0x1010, 4, 5), S(3, 0x1020, 4, 9),
      S(3, 0xFFFFFF80u, 4, 9), S(5, 4, 0, 0), S(9, 0, 0, 0)},
     {Blk(0x1000, 4, 1), Blk(0x1010, 4, 5), Blk(0x1020, 4, 9), kEnd},
     0x1000u,
     0x1FFFu},
    // Records lost or gained: the blocks before it are handed out, the count stops the pass.
    {"S5CountTooLowStops",
     false,
     {S(3, 0xFFF80000u, 16, 1), S(3, 0xFFF80010u, 16, 17), "S5030001FB"},
     {Blk(0xFFF80000, 16, 1), kStop4}},
    {"S6CountTooHighStops", false, {S(3, 0xFFF80000u, 4, 1), S(6, 2, 0, 0)}, {kStop4}},
    {"CountRecordWithDataStops", false, {S(3, 0xFFF80000u, 4, 1), S(5, 1, 1, 0)}, {kStop4}},
    {"EmptyLinesAreSkipped",
     false,
     {"", S(3, 0xFFF80000u, 4, 1), "", "  "},
     {Blk(0xFFF80000, 4, 1), kEnd}},
    {"LowerCaseTypeStops",
     false,
     {"s30900000000010203"
      "04ED"},
     {kStop4}},
    {"VectorAreaRecordIsDropped",
     false,
     {S(3, 0xFFF80000u, 4, 1), S(3, 0xFFFFFF80u, 128, 0), S(3, 0xFFF80004u, 4, 5)},
     {Blk(0xFFF80000, 4, 1), Blk(0xFFF80004, 4, 5), kEnd}},
    {"RecordOutsideTheWindowStops",
     false,
     {S(3, 0xFFF80000u, 16, 1), S(3, 0xFFF80010u, 16, 17), S(3, 0xFFFFE000u, 4, 1)},
     {Blk(0xFFF80000, 16, 1), kStop13}},
    {"S1RecordWithBadChecksumStops", false, {"S107100001020304DF"}, {kStop4}, 0x1000u, 0x1FFFu},
};

std::string CaseName(const ::testing::TestParamInfo<CMainPassCase>& info) {
    return info.param.szName;
}

INSTANTIATE_TEST_SUITE_P(IntelHex, MainPass, ::testing::ValuesIn(kIntelHexCases), CaseName);
INSTANTIATE_TEST_SUITE_P(SRecord, MainPass, ::testing::ValuesIn(kSRecordCases), CaseName);

TEST(MainPassState, AfterAStopEveryCallRepeatsIt) {
    CTempDir dir;
    CLineSource source;
    ASSERT_TRUE(source.Open(
        dir.Write("image", JoinLines({"garbage", Ext(0xFFF8), D(0x0000, 4, 1)})).string()));
    CMainPass pass(kWindowStart, kWindowEnd);
    pass.Reset(true);
    CBlock block;
    EXPECT_EQ(pass.Next(source, block), -4);
    EXPECT_EQ(pass.Next(source, block), -4);
}

TEST(MainPassState, WaitingChunksAreReportedUntilTheLastChunkIsTaken) {
    CTempDir dir;
    CLineSource source;
    ASSERT_TRUE(source.Open(dir.Write("image", JoinLines({Ext(0xFFF8), D(0x0200, 4, 1),
                                                          D(0x0000, 120, 1), IntelHexEnd()}))
                                .string()));
    CMainPass pass(kWindowStart, kWindowEnd);
    pass.Reset(true);
    CBlock block;
    std::vector<bool> waiting;
    int result = kNextBlock;
    while ((result = pass.Next(source, block)) == kNextBlock) {
        waiting.push_back(pass.HasWaitingChunks());
    }
    EXPECT_EQ(result, kNextEnd);
    // pending, chunk 0, chunk 1, then the last chunk (6 bytes) as the pending block.
    EXPECT_EQ(waiting, (std::vector<bool>{true, true, true, false}));
    EXPECT_FALSE(pass.HasWaitingChunks());
}

}  // namespace
