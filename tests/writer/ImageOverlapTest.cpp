// Records that give the same address more than once: a repeat of the same values is accepted,
// a second, different value refused by the check before anything is sent, naming both lines.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/RecordBuilder.h"
#include "tests/support/TestSupport.h"
#include "tests/writer/ReaderTestUtil.h"
#include "writer/AddressRanges.h"
#include "writer/ImageReader.h"
#include "writer/Results.h"

namespace {

using namespace corvanel::test;

struct COverlapCase {
    const char* szName;
    std::vector<std::string> lines;
    int nResult;
    std::uint64_t nLine = 0;   ///< the refusal's line (0 for an accepted file)
    std::string strText = {};  ///< the refusal's text (empty for an accepted file)
    std::uint32_t dwStart = kWindowStart;
    std::uint32_t dwEnd = kWindowEnd;
};

// Test names, not bytes, in failure messages.
void PrintTo(const COverlapCase& c, std::ostream* out) {
    *out << c.szName;
}

class ImageOverlap : public ::testing::TestWithParam<COverlapCase> {};

TEST_P(ImageOverlap, SameValuesAreAcceptedAndASecondValueIsRefused) {
    const COverlapCase& c = GetParam();
    CTempDir dir;
    CImageReader reader(c.dwStart, c.dwEnd);
    ASSERT_TRUE(reader.Open(dir.Write("image", JoinLines(c.lines, "\r\n")).string()));
    ASSERT_EQ(reader.CheckImage(), c.nResult);
    EXPECT_EQ(reader.GetRefusal().nLine, c.nLine);
    EXPECT_EQ(reader.GetRefusal().strText, c.strText);
    const std::vector<std::string> run =
        Drain([&](CBlock& block) { return reader.GetNextBlock(block); });
    if (c.nResult == kResultOk) {
        EXPECT_EQ(run.back(), "END");
    } else {
        EXPECT_EQ(run, std::vector<std::string>{EndText(c.nResult)}) << "nothing is handed out";
    }
}

std::vector<std::uint8_t> Bytes(std::vector<std::uint8_t> first, std::vector<std::uint8_t> then) {
    first.insert(first.end(), then.begin(), then.end());
    return first;
}

// What `objcopy -O ihex --change-addresses` makes of an object file: .text and .rodata both
// at the same address.
const std::string kText = IntelHexData(0x0000, {0x83, 0xE7, 0x07, 0x0F});
const std::string kRodata = IntelHexData(0x0000, {0x68, 0x65, 0x6C, 0x6C});

const COverlapCase kCases[] = {
    {"IntelHexRepeatWithTheSameValues",
     {Ext(0xFFFC), D(0x0000, 16, 1), D(0x0000, 16, 1), IntelHexEnd()},
     kResultOk},
    {"IntelHexPartlyRepeatedWithTheSameValues",
     {Ext(0xFFFC), D(0x0000, 16, 1), D(0x0008, 16, 9), IntelHexEnd()},
     kResultOk},
    {"IntelHexSecondValue",
     {Ext(0xFFFC), kText, kRodata, IntelHexEnd()},
     kResultFormatError,
     3,
     "address FFFC0000 was given 83 on line 2; this record gives 68"},
    // The first byte that differs is named, after bytes that agree.
    {"IntelHexSecondValueAfterAgreeingBytes",
     {Ext(0xFFFC), D(0x0000, 16, 1), D(0x0020, 4, 1), IntelHexData(0x0004, {5, 6, 0x99}),
      IntelHexEnd()},
     kResultFormatError,
     4,
     "address FFFC0006 was given 07 on line 2; this record gives 99"},
    // The line that gave the value first, not the repeat in between.
    {"FirstGiverIsNamedPastARepeat",
     {Ext(0xFFFC), D(0x0000, 16, 1), D(0x0000, 16, 1), D(0x0010, 4, 1),
      IntelHexData(0x0000, {0xAA}), IntelHexEnd()},
     kResultFormatError,
     5,
     "address FFFC0000 was given 01 on line 2; this record gives AA"},
    // A record of 100 bytes goes out in chunks of 57 and 43: the later record agrees with
    // the first chunk and differs in the second.
    {"SecondValueInALongRecordsSecondChunk",
     {Ext(0xFFFC), D(0x0000, 100, 0), IntelHexData(0x0030, Bytes(CountingBytes(9, 0x30), {0xEE})),
      IntelHexEnd()},
     kResultFormatError,
     3,
     "address FFFC0039 was given 39 on line 2; this record gives EE"},
    {"LongRecordMeetsAnEarlierRecordInItsSecondChunk",
     {Ext(0xFFFC), IntelHexData(0x0040, {0xAA, 0xBB}), D(0x0000, 100, 0), IntelHexEnd()},
     kResultFormatError,
     3,
     "address FFFC0040 was given AA on line 2; this record gives 40"},
    {"RepeatAcrossALongRecordsChunks",
     {Ext(0xFFFC), D(0x0000, 100, 0), D(0x0030, 16, 0x30), IntelHexEnd()},
     kResultOk},
    // FFFBFFF8..FFFC0007 in one record, then FFFC0000.. after a new upper address.
    {"SecondValueAcrossALinearAddressRecord",
     {Ext(0xFFFB), D(0xFFF8, 16, 1), Ext(0xFFFC), IntelHexData(0x0000, {9, 10, 0x55}),
      IntelHexEnd()},
     kResultFormatError,
     4,
     "address FFFC0002 was given 0B on line 2; this record gives 55"},
    {"RepeatAcrossALinearAddressRecord",
     {Ext(0xFFFB), D(0xFFF8, 16, 1), Ext(0xFFFC), IntelHexData(0x0000, {9, 10, 11}), IntelHexEnd()},
     kResultOk},
    // Segment 1000 + 0010 and linear 0001 + 0010 are the same address, 00010010.
    {"SegmentAndLinearAddressesMeet",
     {IntelHexBase(0x02, 0x1000), D(0x0010, 4, 1), Ext(0x0001), D(0x0010, 4, 2), IntelHexEnd()},
     kResultFormatError,
     4,
     "address 00010010 was given 01 on line 2; this record gives 02",
     0x00000000u,
     0x0001FFFFu},
    {"SRecordRepeatWithTheSameValues",
     {S(3, 0xFFF80000u, 16, 1), S(3, 0xFFF80008u, 8, 9), S(7, 0, 0, 0)},
     kResultOk},
    {"SRecordSecondValue",
     {S(0, 0, 3, 0x41), S(3, 0xFFF80000u, 16, 1), S(3, 0xFFF80010u, 16, 17),
      S(3, 0xFFF8000Fu, 2, 0x20), S(7, 0, 0, 0)},
     kResultFormatError,
     4,
     "address FFF8000F was given 10 on line 2; this record gives 20"},
    {"S1SecondValue",
     {S(1, 0x1000, 8, 1), S(1, 0x1004, 8, 1), S(9, 0, 0, 0)},
     kResultFormatError,
     2,
     "address 00001004 was given 05 on line 1; this record gives 01",
     0x00000000u,
     0x0000FFFFu},
    // Records in the vector area are never sent, so they can disagree.
    {"VectorAreaRecordsNeverMeet",
     {Ext(0xFFF8), D(0x0000, 4, 1), Ext(0xFFFF), D(0xFF80, 16, 1), D(0xFF80, 16, 2), IntelHexEnd()},
     kResultOk},
    // The first fault in file order is the one named.
    {"SecondValueBeforeAnAddressOutsideTheWindow",
     {Ext(0xFFFC), D(0x0000, 4, 1), D(0x0000, 4, 2), Ext(0xFFFF), D(0xE000, 4, 1), Ext(0xFFF8),
      D(0x0000, 4, 1), IntelHexEnd()},
     kResultFormatError,
     3,
     "address FFFC0000 was given 01 on line 2; this record gives 02"},
    {"AddressOutsideTheWindowBeforeASecondValue",
     {Ext(0xFFFF), D(0xE000, 4, 1), Ext(0xFFFC), D(0x0000, 4, 1), D(0x0000, 4, 2), IntelHexEnd()},
     kResultOutsideArea,
     2,
     "address FFFFE000 is outside the write window FFF80000-FFFFDFFF"},
};

std::string CaseName(const ::testing::TestParamInfo<COverlapCase>& info) {
    return info.param.szName;
}

INSTANTIATE_TEST_SUITE_P(Files, ImageOverlap, ::testing::ValuesIn(kCases), CaseName);

// ---- the set of addresses given, as ranges ----

using CRangeList = std::vector<std::pair<std::uint32_t, std::uint64_t>>;

CRangeList List(const CAddressRanges& ranges) {
    return CRangeList(ranges.Ranges().begin(), ranges.Ranges().end());
}

struct CRangeCase {
    const char* szName;
    std::vector<std::pair<std::uint32_t, std::size_t>> adds;
    CRangeList given;
    CRangeList repeated;
};

class AddressRanges : public ::testing::TestWithParam<CRangeCase> {};

TEST_P(AddressRanges, KeepsDisjointRangesAndFindsTheRepeatedAddresses) {
    CAddressRanges given;
    CAddressRanges repeated;
    for (const auto& [first, length] : GetParam().adds) {
        given.Add(first, length, &repeated);
    }
    EXPECT_EQ(List(given), GetParam().given);
    EXPECT_EQ(List(repeated), GetParam().repeated);
}

const CRangeCase kRangeCases[] = {
    {"FollowingOnIsOneRange", {{0x100, 16}, {0x110, 16}, {0x120, 4}}, {{0x100, 0x124}}, {}},
    {"GapsStaySeparate", {{0x100, 16}, {0x120, 16}}, {{0x100, 0x110}, {0x120, 0x130}}, {}},
    {"OutOfOrderRecordsCloseTheGap", {{0x120, 16}, {0x100, 16}, {0x110, 16}}, {{0x100, 0x130}}, {}},
    {"EmptyRecordsGiveNothing", {{0x100, 0}, {0x100, 4}, {0x102, 0}}, {{0x100, 0x104}}, {}},
    {"OverlapOverSeveralRanges",
     {{0x100, 4}, {0x108, 4}, {0x110, 4}, {0x102, 16}},
     {{0x100, 0x114}},
     {{0x102, 0x104}, {0x108, 0x10C}, {0x110, 0x112}}},
    {"RepeatInsideARange",
     {{0x100, 64}, {0x120, 8}, {0x124, 8}},
     {{0x100, 0x140}},
     {{0x120, 0x12C}}},
    {"TheTopOfTheAddressSpace",
     {{0xFFFFFFF0u, 16}, {0xFFFFFFF8u, 8}},
     {{0xFFFFFFF0u, 0x100000000ull}},
     {{0xFFFFFFF8u, 0x100000000ull}}},
};

INSTANTIATE_TEST_SUITE_P(Cases, AddressRanges, ::testing::ValuesIn(kRangeCases),
                         [](const ::testing::TestParamInfo<CRangeCase>& param) {
                             return param.param.szName;
                         });

}  // namespace
