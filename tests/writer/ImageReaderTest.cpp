#include "writer/ImageReader.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/RecordBuilder.h"
#include "tests/support/TestSupport.h"
#include "tests/writer/ReaderTestUtil.h"
#include "writer/Frame.h"
#include "writer/Results.h"

namespace {

using namespace corvanel::test;

const std::string kStartAddress = IntelHexLine(0x05, 0, {0xFF, 0xF8, 0x00, 0x00});

// ---- CheckImage: the check pass, then the dry run of the main pass ----

struct CCheckCase {
    const char* szName;
    std::vector<std::string> lines;
    int nExpected;
    std::uint32_t dwStart = kWindowStart;
    std::uint32_t dwEnd = kWindowEnd;
};

// Test names, not bytes, in failure messages.
void PrintTo(const CCheckCase& c, std::ostream* out) {
    *out << c.szName;
}

class CheckImage : public ::testing::TestWithParam<CCheckCase> {};

TEST_P(CheckImage, JudgesTheWholeFileBeforeAnythingIsSent) {
    const CCheckCase& c = GetParam();
    CTempDir dir;
    CImageReader reader(c.dwStart, c.dwEnd);
    ASSERT_TRUE(reader.Open(dir.Write("image", JoinLines(c.lines, "\r\n")).string()));
    ASSERT_EQ(reader.CheckImage(), c.nExpected);
    if (c.nExpected == kResultOk) {
        EXPECT_EQ(reader.GetPosition(), 0u);
    }
    const std::vector<std::string> run =
        Drain([&](CBlock& block) { return reader.GetNextBlock(block); });
    if (c.nExpected == kResultOk) {
        EXPECT_EQ(run.back(), "END");
    } else {
        // A refused file hands out nothing, whatever the caller does next.
        EXPECT_EQ(run, std::vector<std::string>{EndText(c.nExpected)});
        reader.Rewind();
        CBlock block;
        EXPECT_EQ(reader.GetNextBlock(block), c.nExpected);
    }
}

const std::string kOverLong = ":" + std::string(2000, '0');

const CCheckCase kCheckCases[] = {
    {"DataThenStartAddressThenEnd",
     {Ext(0xFFF8), D(0x0000, 16, 1), kStartAddress, IntelHexEnd()},
     kResultOk},
    {"TwoStartAddressRecordsAfterTheLastData",
     {Ext(0xFFF8), D(0x0000, 16, 1), kStartAddress, kStartAddress, IntelHexEnd()},
     kResultFormatError},
    {"SingleDataLineHasNoSecondLast",
     {IntelHexData(0x0000, {1, 2})},
     kResultFormatError,
     0,
     0xFFFF},
    {"EmptyFile", {}, kResultFormatError},
    {"EndsAboveTheWindow", {Ext(0xFFFF), D(0xE000, 16, 1), IntelHexEnd()}, kResultSizeError},
    {"LastByteAtTheWindowEnd", {Ext(0xFFFF), D(0xDFF0, 16, 1), IntelHexEnd()}, kResultOk},
    {"LastByteJustPastTheWindowEnd",
     {Ext(0xFFFF), D(0xDFF1, 16, 1), IntelHexEnd()},
     kResultSizeError},
    {"LastRecordInTheVectorAreaPassesAnyWindow",
     {Ext(0xFFF8), D(0x0000, 16, 1), Ext(0xFFFF), D(0xFF80, 16, 1), IntelHexEnd()},
     kResultOk,
     0xFFF80000u,
     0xFFF8FFFFu},
    {"EndWrappedPastTheTopPasses",
     {Ext(0xFFF8), D(0x0000, 16, 1), Ext(0xFFFF), D(0xFFF0, 32, 1), IntelHexEnd()},
     kResultOk},
    {"ZeroLengthLastRecordJustPastTheWindow",
     {Ext(0xFFFF), D(0xDFF0, 16, 1), D(0xE000, 0, 0), IntelHexEnd()},
     kResultSizeError},
    {"ZeroLengthLastRecordAtTheWindowEnd",
     {Ext(0xFFFF), D(0xDFF0, 15, 1), D(0xDFFF, 0, 0), IntelHexEnd()},
     kResultOk},
    {"RecordOutsideTheWindowNotAmongTheLastLines",
     {Ext(0xFFFF), D(0xE000, 4, 1), Ext(0xFFF8), D(0x0000, 4, 1), IntelHexEnd()},
     kResultOutsideArea},
    {"RecordCrossingTheWindowEndNotAmongTheLastLines",
     {Ext(0xFFFF), D(0xDFFC, 8, 1), Ext(0xFFF8), D(0x0000, 4, 1), IntelHexEnd()},
     kResultOutsideArea},
    {"CorruptedRecordInTheMiddle",
     {Ext(0xFFF8), D(0x0000, 16, 1), ":0400200001020304F3", D(0x0030, 4, 1), IntelHexEnd()},
     kResultFormatError},
    {"FirstFaultInFileOrderIsAnAddress",
     {Ext(0xFFFF), D(0xE000, 4, 1), "junk", Ext(0xFFF8), D(0x0000, 4, 1), IntelHexEnd()},
     kResultOutsideArea},
    {"FirstFaultInFileOrderIsTheFormat",
     {"junk", Ext(0xFFFF), D(0xE000, 4, 1), Ext(0xFFF8), D(0x0000, 4, 1), IntelHexEnd()},
     kResultFormatError},
    {"SizeErrorComesBeforeFaultsFurtherUp",
     {"junk", Ext(0xFFFF), D(0xE000, 16, 1), IntelHexEnd()},
     kResultSizeError},
    {"OverLongLine",
     {Ext(0xFFF8), D(0x0000, 4, 1), kOverLong, D(0x0010, 4, 1), IntelHexEnd()},
     kResultFormatError},
    {"EmptyLinesAfterTheEndRecord",
     {Ext(0xFFF8), D(0x0000, 4, 1), IntelHexEnd(), "", " \t"},
     kResultOk},
    {"IntelHexLinesWithoutColonsAreReadAsSRecords",
     {Ext(0xFFF8).substr(1), D(0x0000, 4, 1).substr(1), IntelHexEnd().substr(1)},
     kResultFormatError},
    {"SegmentOffsetCountsInTheSizeTest",
     {IntelHexBase(0x02, 0x1000), D(0x0000, 4, 1), IntelHexEnd()},
     kResultSizeError,
     0x0000u,
     0xFFFFu},
    // The size test takes the offset in force at the last data record, not a later one.
    {"LinearAddressRecordAfterTheLastData",
     {Ext(0xFFF8), D(0xE000, 16, 1), Ext(0xFFFF), IntelHexEnd()},
     kResultOk},
    {"SegmentAddressRecordAfterTheLastData",
     {IntelHexBase(0x02, 0x1000), D(0x0000, 4, 1), IntelHexBase(0x02, 0xF000), IntelHexEnd()},
     kResultOk,
     0x00000u,
     0x1FFFFu},
    {"LastDataAboveTheWindowThenALowAddressRecord",
     {Ext(0xFFFF), D(0xE000, 16, 1), Ext(0x0000), IntelHexEnd()},
     kResultSizeError},
    // An Intel HEX file cut at a line end has no end record; where the end record stands
    // does not matter.
    {"IntelHexCutAtALineEnd",
     {Ext(0xFFF8), D(0x0000, 16, 1), D(0x0010, 16, 17)},
     kResultFormatError},
    {"IntelHexWithDataAfterItsEndRecord",
     {Ext(0xFFF8), D(0x0000, 16, 1), IntelHexEnd(), D(0x0010, 16, 17), D(0x0020, 16, 33)},
     kResultOk},
    // S-records need none: tools write none for an image without a start address.
    {"SRecordsWithoutAnEndRecord",
     {S(3, 0xFFF80000u, 16, 1), S(3, 0xFFF80010u, 16, 17)},
     kResultOk},
    {"SRecordsEndingWithS7",
     {S(0, 0, 3, 0x41), S(3, 0xFFF80000u, 16, 1), S(7, 0, 0, 0)},
     kResultOk},
    // The count record is passed over when the last data record is looked for.
    {"SRecordCountBeforeTheEndRecord",
     {S(3, 0xFFF80000u, 16, 1), S(5, 1, 0, 0), S(7, 0, 0, 0)},
     kResultOk},
    {"SRecordCountAfterTheEndRecord",
     {S(3, 0xFFF80000u, 16, 1), S(7, 0, 0, 0), S(5, 1, 0, 0)},
     kResultOk},
    {"SRecordCountThatDoesNotMatch",
     {S(3, 0xFFF80000u, 16, 1), S(5, 2, 0, 0), S(7, 0, 0, 0)},
     kResultFormatError},
    // Without an end record the last record is the last data record, whose end is tested.
    {"SRecordWithoutAnEndRecordEndsAboveTheWindow",
     {S(3, 0xFFF80000u, 16, 1), S(3, 0xFFFFDFF8u, 16, 1)},
     kResultSizeError},
    {"SingleSRecordWithoutAnEndRecord", {S(3, 0xFFF80000u, 16, 1)}, kResultOk},
    {"SRecordSecondLastIsAHeader",
     {S(3, 0xFFF80000u, 16, 1), S(0, 0, 3, 0x41), S(7, 0, 0, 0)},
     kResultFormatError},
    {"SRecordEndsAboveTheWindow", {S(3, 0xFFFFE000u, 16, 1), S(7, 0, 0, 0)}, kResultSizeError},
    {"SRecordLastByteAtTheWindowEnd", {S(3, 0xFFFFDFF0u, 16, 1), S(7, 0, 0, 0)}, kResultOk},
    {"S1RecordOf251Bytes", {S(1, 0x1000, 251, 0), S(9, 0, 0, 0)}, kResultFormatError, 0, 0xFFFF},
    {"S1RecordOf252Bytes", {S(1, 0x1000, 252, 0), S(9, 0, 0, 0)}, kResultFormatError, 0, 0xFFFF},
    {"S1RecordOf250Bytes", {S(1, 0x1000, 250, 0), S(9, 0, 0, 0)}, kResultOk, 0, 0xFFFF},
};

std::string CaseName(const ::testing::TestParamInfo<CCheckCase>& info) {
    return info.param.szName;
}

INSTANTIATE_TEST_SUITE_P(Files, CheckImage, ::testing::ValuesIn(kCheckCases), CaseName);

// ---- the reader as a write uses it ----

struct CReaderFixture : ::testing::Test {
    CTempDir dir;
    CImageReader reader{kWindowStart, kWindowEnd};

    void Load(const std::vector<std::string>& lines, const std::string& lineEnd = "\r\n") {
        ASSERT_TRUE(reader.Open(dir.Write("image", JoinLines(lines, lineEnd)).string()));
    }
    std::vector<std::string> Frames() {
        std::vector<std::string> frames;
        CBlock block;
        int result = kNextBlock;
        while ((result = reader.GetNextBlock(block)) == kNextBlock) {
            std::uint8_t frame[kMaxFrame];
            frames.push_back(HexBytes(
                frame, MakeRecordData(frame, block.dwAddress, block.byData.data(), block.nLength)));
        }
        frames.push_back(EndText(result));
        return frames;
    }
};

TEST_F(CReaderFixture, DataFramesOfTheBlocks) {
    Load({Ext(0xFFF8), D(0x0000, 4, 1), D(0x0004, 4, 5), D(0x0100, 4, 1), IntelHexEnd()});
    ASSERT_EQ(reader.CheckImage(), kResultOk);
    EXPECT_EQ(Frames(), (std::vector<std::string>{
                            "0F 0D FF F8 00 00 01 02 03 04 05 06 07 08 D7",
                            "0F 09 FF F8 01 00 01 02 03 04 F4",
                            "END",
                        }));
}

TEST_F(CReaderFixture, LineEndsDoNotMatter) {
    const std::vector<std::string> lines = {Ext(0xFFF8), D(0x0000, 20, 1), D(0x0014, 3, 21),
                                            IntelHexEnd()};
    Load(lines, "\r\n");
    ASSERT_EQ(reader.CheckImage(), kResultOk);
    const auto crlf = Frames();
    Load(lines, "\n");
    ASSERT_EQ(reader.CheckImage(), kResultOk);
    EXPECT_EQ(Frames(), crlf);
    // A second CR is no line end: the record is corrupted.
    Load(lines, "\r\r\n");
    EXPECT_EQ(reader.CheckImage(), kResultFormatError);
}

TEST_F(CReaderFixture, PositionAndWaitingChunksForProgress) {
    Load({Ext(0xFFF8), D(0x0200, 4, 1), D(0x0000, 120, 1), IntelHexEnd()});
    const std::uint64_t size = reader.GetSize();
    ASSERT_EQ(reader.CheckImage(), kResultOk);
    EXPECT_EQ(reader.GetPosition(), 0u);
    const std::uint64_t afterLongRecord =
        (Ext(0xFFF8).size() + D(0x0200, 4, 1).size() + D(0x0000, 120, 1).size() + 3 * 2);
    CBlock block;
    std::vector<std::pair<std::uint64_t, bool>> seen;
    while (reader.GetNextBlock(block) == kNextBlock) {
        seen.emplace_back(reader.GetPosition(), reader.HasWaitingChunks());
    }
    EXPECT_EQ(seen, (std::vector<std::pair<std::uint64_t, bool>>{
                        {afterLongRecord, true},  // the pending block, before the chunks
                        {afterLongRecord, true},  // chunk 0
                        {afterLongRecord, true},  // chunk 1; the last one is still to come
                        {size, false},            // the last chunk, handed out by the end record
                    }));
    EXPECT_EQ(reader.GetPosition(), size);
}

TEST_F(CReaderFixture, RewindStartsTheMainPassAfresh) {
    // Offset back to 0 and the header rule reset: the second pass equals the first.
    Load({IntelHexData(0x0010, {1, 2, 3}), Ext(0xFFF8), D(0x0000, 4, 1), IntelHexEnd()});
    CImageReader wide(0, 0xFFFFFFFFu);
    ASSERT_TRUE(wide.Open((dir.Path() / "image").string()));
    ASSERT_EQ(wide.CheckImage(), kResultOk);
    const auto first = Drain([&](CBlock& b) { return wide.GetNextBlock(b); });
    EXPECT_EQ(first,
              (std::vector<std::string>{"00000010: 01 02 03", Blk(0xFFF80000, 4, 1), "END"}));
    wide.Rewind();
    EXPECT_EQ(Drain([&](CBlock& b) { return wide.GetNextBlock(b); }), first);

    Load({S(0, 0, 3, 0x41), S(3, 0xFFF80000u, 16, 1), S(3, 0xFFF80010u, 16, 17), S(7, 0, 0, 0)});
    ASSERT_EQ(reader.CheckImage(), kResultOk);
    const auto records = Drain([&](CBlock& b) { return reader.GetNextBlock(b); });
    EXPECT_EQ(records.back(), "END");
    reader.Rewind();
    EXPECT_EQ(Drain([&](CBlock& b) { return reader.GetNextBlock(b); }), records);
}

TEST_F(CReaderFixture, GetNextBlockChecksAnUncheckedFileFirst) {
    Load({Ext(0xFFFF), D(0xE000, 4, 1), Ext(0xFFF8), D(0x0000, 4, 1), IntelHexEnd()});
    CBlock block;
    EXPECT_EQ(reader.GetNextBlock(block), kResultOutsideArea);
    EXPECT_EQ(reader.GetNextBlock(block), kResultOutsideArea);

    Load({Ext(0xFFF8), D(0x0000, 4, 1), IntelHexEnd()});
    EXPECT_EQ(Drain([&](CBlock& b) { return reader.GetNextBlock(b); }),
              (std::vector<std::string>{Blk(0xFFF80000, 4, 1), "END"}));
}

TEST_F(CReaderFixture, AFileChangedAfterOpeningIsReadAsItWasOpened) {
    const std::vector<std::string> lines = {Ext(0xFFF8), D(0x0000, 16, 1), D(0x0010, 16, 17),
                                            IntelHexEnd()};
    const std::vector<std::string> expected = {Blk(0xFFF80000, 16, 1), Blk(0xFFF80010, 16, 17),
                                               "END"};
    const auto path = dir.Path() / "image";
    const std::vector<std::function<void()>> changes = {
        // Grown by a record that was never checked.
        [&] {
            std::FILE* file = std::fopen(path.c_str(), "ab");
            ASSERT_NE(file, nullptr);
            std::fputs((D(0x0020, 4, 1) + "\r\n").c_str(), file);
            std::fclose(file);
        },
        // Cut at a line end: what is left would read as a shorter, well-formed image.
        [&] { std::filesystem::resize_file(path, lines[0].size() + lines[1].size() + 4); },
        // Rewritten in place with other data of the same size.
        [&] {
            std::FILE* file = std::fopen(path.c_str(), "r+b");
            ASSERT_NE(file, nullptr);
            std::fputs(
                JoinLines({Ext(0xFFF8), D(0x0000, 16, 0x81), D(0x0010, 16, 0x91)}, "\r\n").c_str(),
                file);
            std::fclose(file);
        },
    };
    for (std::size_t i = 0; i < changes.size(); ++i) {
        Load(lines);
        ASSERT_EQ(reader.CheckImage(), kResultOk);
        changes[i]();
        EXPECT_EQ(Drain([&](CBlock& b) { return reader.GetNextBlock(b); }), expected)
            << "change " << i;
        reader.Rewind();
        EXPECT_EQ(Drain([&](CBlock& b) { return reader.GetNextBlock(b); }), expected)
            << "change " << i << ", second pass";
    }
}

TEST_F(CReaderFixture, FormatIsDecidedByTheCheck) {
    Load({Ext(0xFFF8), D(0x0000, 4, 1), IntelHexEnd()});
    ASSERT_EQ(reader.CheckImage(), kResultOk);
    EXPECT_EQ(reader.GetFormat(), EImageFormat::IntelHex);
    Load({S(3, 0xFFF80000u, 4, 1), S(7, 0, 0, 0)});
    ASSERT_EQ(reader.CheckImage(), kResultOk);
    EXPECT_EQ(reader.GetFormat(), EImageFormat::SRecord);
}

TEST_F(CReaderFixture, OpenFailsForAMissingFile) {
    errno = 0;
    EXPECT_FALSE(reader.Open((dir.Path() / "missing.fwu").string()));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(reader.Open(dir.Path().string()));
}

}  // namespace
