// Packing: every data byte goes out once, to the same address and in the same order as
// without packing; only the cut between frames changes: short blocks are joined into blocks of
// up to the limit (57 unless told), longer ones go out whole, and a packed write never takes
// more frames than a plain one.
#include "writer/PackedBlocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "tests/support/RecordBuilder.h"
#include "tests/support/TestSupport.h"
#include "tests/writer/ReaderTestUtil.h"
#include "writer/Results.h"

namespace {

using namespace corvanel::test;

/// What a run of blocks sends: every data byte with its address, in order, and how it ended.
struct CSent {
    std::vector<std::pair<std::uint32_t, std::uint8_t>> bytes;
    int nEnd = kNextEnd;
    std::size_t nFrames = 0;
    std::size_t nLongest = 0;
    std::vector<std::pair<std::uint32_t, std::size_t>> blocks;  ///< address and length
};

CSent Send(IBlockSource& source) {
    CSent sent;
    CBlock block;
    for (std::size_t guard = 0; guard < 1000000; ++guard) {
        const int next = source.GetNextBlock(block);
        if (next != kNextBlock) {
            sent.nEnd = next;
            return sent;
        }
        ++sent.nFrames;
        sent.nLongest = std::max(sent.nLongest, block.nLength);
        sent.blocks.emplace_back(block.dwAddress, block.nLength);
        for (std::size_t i = 0; i < block.nLength; ++i) {
            sent.bytes.emplace_back(block.dwAddress + static_cast<std::uint32_t>(i),
                                    block.byData[i]);
        }
    }
    ADD_FAILURE() << "no end";
    return sent;
}

/// `count` Intel HEX records of `size` counting bytes from `offset` of the window on (an
/// extended linear address record wherever the upper half changes; a record never crosses a
/// 64 KiB boundary, as toolchains write them).
std::vector<std::string> HexRun(std::uint32_t offset, std::size_t size, std::size_t count) {
    std::vector<std::string> lines;
    std::uint32_t upper = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t address = kWindowStart + offset + static_cast<std::uint32_t>(i * size);
        if (address >> 16 != upper) {
            upper = address >> 16;
            lines.push_back(Ext(static_cast<std::uint16_t>(upper)));
        }
        lines.push_back(D(static_cast<std::uint16_t>(address), size, static_cast<std::uint8_t>(i)));
    }
    return lines;
}

std::vector<std::string> Join(std::vector<std::vector<std::string>> parts, bool intelEnd = true) {
    std::vector<std::string> lines;
    for (auto& part : parts) {
        lines.insert(lines.end(), part.begin(), part.end());
    }
    if (intelEnd) {
        lines.push_back(IntelHexEnd());
    }
    return lines;
}

/// S-records of `type` with `count` records of `size` bytes from `address` on, then an end.
std::vector<std::string> SRun(int type, std::uint32_t address, std::size_t size,
                              std::size_t count) {
    std::vector<std::string> lines = {SRecordLine(0, 0, {'p'})};
    for (std::size_t i = 0; i < count; ++i) {
        lines.push_back(S(type, address + static_cast<std::uint32_t>(i * size), size,
                          static_cast<std::uint8_t>(i)));
    }
    lines.push_back(SRecordLine(10 - type, address, {}));
    return lines;
}

struct CPackCase {
    const char* pszName;
    std::vector<std::string> lines;
    std::size_t nPackedFrames = 0;  ///< the frames packed, where the case fixes it (0: not)
    std::uint32_t dwAreaStart = kWindowStart;
    std::uint32_t dwAreaEnd = kWindowEnd;
};

void PrintTo(const CPackCase& row, std::ostream* out) {
    *out << row.pszName;
}

class PackedImage : public ::testing::TestWithParam<std::tuple<CPackCase, std::size_t>> {};

TEST_P(PackedImage, SendsTheSameBytesToTheSameAddressesInNoMoreFrames) {
    const CPackCase& c = std::get<0>(GetParam());
    const std::size_t limit = std::get<1>(GetParam());
    CTempDir dir;
    const std::string path = dir.Write("image", JoinLines(c.lines, "\r\n")).string();

    CImageReader plain(c.dwAreaStart, c.dwAreaEnd);
    ASSERT_TRUE(plain.Open(path));
    ASSERT_EQ(plain.CheckImage(), kResultOk);
    const CSent unpacked = Send(plain);

    CImageReader reader(c.dwAreaStart, c.dwAreaEnd);
    ASSERT_TRUE(reader.Open(path));
    ASSERT_EQ(reader.CheckImage(), kResultOk);
    CPackedBlocks packed(reader, limit);
    const CSent sent = Send(packed);

    ASSERT_FALSE(unpacked.bytes.empty());
    EXPECT_TRUE(sent.bytes == unpacked.bytes) << "the packed bytes or their addresses differ";
    EXPECT_EQ(sent.nEnd, unpacked.nEnd);
    // Packing only joins: never more frames, and a block longer than the limit is one the
    // reader handed out, unchanged.
    EXPECT_LE(sent.nFrames, unpacked.nFrames);
    for (const auto& [address, length] : sent.blocks) {
        if (length > limit) {
            EXPECT_NE(std::find(unpacked.blocks.begin(), unpacked.blocks.end(),
                                std::make_pair(address, length)),
                      unpacked.blocks.end())
                << length << " bytes at " << std::hex << address << " were cut or joined";
        }
    }
    if (c.nPackedFrames != 0 && limit == kPackedBlockData) {
        EXPECT_EQ(sent.nFrames, c.nPackedFrames) << unpacked.nFrames << " unpacked";
    }

    // A write starts its blocks again after the start frame: the same blocks come again.
    packed.Rewind();
    const CSent again = Send(packed);
    EXPECT_TRUE(again.bytes == sent.bytes);
    EXPECT_EQ(again.nFrames, sent.nFrames);
}

// The two regions of the sample's shape: 32-byte records with a gap between them.
std::vector<std::string> SampleShaped() {
    return Join({HexRun(0x00000, 32, 256), HexRun(0x41000, 32, 160)});
}

// Records out of address order: the packer joins only what follows on in the file.
std::vector<std::string> OutOfOrder() {
    return {Ext(0xFFF8),      D(0x0100, 16, 1), D(0x0110, 16, 2), D(0x0000, 16, 3),
            D(0x0010, 16, 4), D(0x0120, 16, 5), IntelHexEnd()};
}

// Two S3 records of 250 bytes, then eight of 16 that follow on.
std::vector<std::string> LongThenShort() {
    std::vector<std::string> lines = {S(3, kWindowStart, 250, 0), S(3, kWindowStart + 250, 250, 0)};
    for (std::uint32_t i = 0; i < 8; ++i) {
        lines.push_back(S(3, kWindowStart + 500 + 16 * i, 16, static_cast<std::uint8_t>(i)));
    }
    lines.push_back(S(7, kWindowStart, 0, 0));
    return lines;
}

// A gap of one byte after every fourth record.
std::vector<std::string> Gaps() {
    std::vector<std::string> lines = {Ext(0xFFF8)};
    std::uint16_t address = 0;
    for (int i = 0; i < 40; ++i) {
        lines.push_back(D(address, 16, static_cast<std::uint8_t>(i)));
        address = static_cast<std::uint16_t>(address + (i % 4 == 3 ? 17 : 16));
    }
    lines.push_back(IntelHexEnd());
    return lines;
}

const CPackCase kPackCases[] = {
    // 1024 contiguous bytes: 17 blocks of 57 and one of 55, whatever the records' size.
    {"IntelHex16", Join({HexRun(0, 16, 64)}), 18},
    {"IntelHex32", Join({HexRun(0, 32, 32)}), 18},
    {"IntelHex64", Join({HexRun(0, 64, 16)}), 18},
    {"IntelHex57", Join({HexRun(0, 57, 18)}), 18},
    {"IntelHex255", Join({HexRun(0, 255, 4)}), 18},
    // Short records the reading rules merge (4 + 4 < 14), then a 1-byte record.
    {"IntelHexShortRecords", Join({HexRun(0, 4, 30), HexRun(120, 1, 1)}), 3},
    // Across the 64 KiB boundary at FFF90000 (02/04 records in between): one block.
    {"Across64KiB", Join({HexRun(0xFFF0, 16, 2)}), 1},
    // Segment addresses: 1FFF0 and 20000 follow on.
    {"ExtendedSegmentAddress",
     {IntelHexBase(0x02, 0x1000), D(0xFFF0, 16, 1), IntelHexBase(0x02, 0x2000), D(0x0000, 16, 17),
      IntelHexEnd()},
     1,
     0x00010000u,
     0x0002FFFFu},
    {"SRecordS1", SRun(1, 0x1000, 16, 16), 5, 0x00000000u, 0x0000FFFFu},
    {"SRecordS2", SRun(2, 0x012000, 16, 16), 5, 0x00010000u, 0x0001FFFFu},
    {"SRecordS3", SRun(3, kWindowStart, 16, 16), 5},
    // An S3 record of 64 bytes is one block unpacked, and one packed: cutting it would take
    // more frames.
    {"SRecordLongRecords", SRun(3, kWindowStart, 64, 4), 4},
    {"SRecords250", SRun(3, kWindowStart, 250, 8), 8},
    // Long records go whole; the short ones after them are joined: 2 + 128 / 57.
    {"LongThenShortSRecords", LongThenShort(), 5},
    // Each 64 contiguous bytes: a block of 57 and one of 7.
    {"Gaps", Gaps(), 20},
    {"OutOfOrder", OutOfOrder(), 0},
    // The window's last bytes.
    {"AtTheWindowsEnd", Join({HexRun(kWindowEnd - kWindowStart + 1 - 160, 16, 10)}), 3},
    // Up to the vector area (FFFFFF80, never sent) in a window that reaches it.
    {"NextToTheVectorArea",
     {Ext(0xFFFF), D(0xFF40, 16, 1), D(0xFF50, 16, 2), D(0xFF60, 16, 3), D(0xFF70, 16, 4),
      D(0xFF80, 16, 5), D(0xFF90, 16, 6), IntelHexEnd()},
     0,
     kWindowStart,
     0xFFFFFFFFu},
    {"SampleShaped", SampleShaped(), 0},
};

// 57, the default; the smallest and the largest limit; one between.
INSTANTIATE_TEST_SUITE_P(Images, PackedImage,
                         ::testing::Combine(::testing::ValuesIn(kPackCases),
                                            ::testing::Values(kPackedBlockData, std::size_t{1},
                                                              std::size_t{16}, kMaxBlockData)),
                         [](const ::testing::TestParamInfo<PackedImage::ParamType>& param) {
                             return std::string(std::get<0>(param.param).pszName) + "_Limit" +
                                    std::to_string(std::get<1>(param.param));
                         });

// ---- what the reader can hand out besides data: stops and empty blocks ----

/// Hands out the given blocks, then `end`, and `end` again on every further call.
class CScriptedBlocks : public IBlockSource {
  public:
    CScriptedBlocks(std::vector<CBlock> blocks, int end)
        : m_blocks(std::move(blocks)), m_nEnd(end) {}
    int GetNextBlock(CBlock& block) override {
        if (m_nNext >= m_blocks.size()) {
            return m_nEnd;
        }
        block = m_blocks[m_nNext++];
        return kNextBlock;
    }
    bool HasWaitingChunks() const override { return false; }
    std::uint64_t GetPosition() const override { return m_nNext; }
    std::uint64_t GetSize() const override { return m_blocks.size(); }
    void Rewind() override { m_nNext = 0; }

  private:
    std::vector<CBlock> m_blocks;
    int m_nEnd;
    std::size_t m_nNext = 0;
};

CBlock Block(std::uint32_t address, std::size_t length, std::uint8_t first) {
    CBlock block;
    block.dwAddress = address;
    block.nLength = length;
    for (std::size_t i = 0; i < length; ++i) {
        block.byData[i] = static_cast<std::uint8_t>(first + i);
    }
    return block;
}

std::vector<std::string> DrainPacked(std::vector<CBlock> blocks, int end,
                                     std::size_t limit = kPackedBlockData) {
    CScriptedBlocks source(std::move(blocks), end);
    CPackedBlocks packed(source, limit);
    std::vector<std::string> out = Drain([&](CBlock& block) { return packed.GetNextBlock(block); });
    // A stop or the end is given again to every further call.
    CBlock block;
    out.push_back(EndText(packed.GetNextBlock(block)));
    return out;
}

TEST(PackedBlocks, AStopComesAfterTheDataReadBeforeItHasGoneOut) {
    EXPECT_EQ(DrainPacked({Block(0x100, 16, 1), Block(0x110, 16, 17)}, kResultFormatError),
              (std::vector<std::string>{Blk(0x100, 32, 1), "STOP -4", "STOP -4"}));
    EXPECT_EQ(DrainPacked({}, kResultOutsideArea),
              (std::vector<std::string>{"STOP -13", "STOP -13"}));
}

TEST(PackedBlocks, AnEmptyBlockGoesOutOnItsOwnAsItCame) {
    EXPECT_EQ(
        DrainPacked({Block(0x100, 16, 1), Block(0x110, 0, 0), Block(0x110, 16, 17)}, kNextEnd),
        (std::vector<std::string>{Blk(0x100, 16, 1), Blk(0x110, 0, 0), Blk(0x110, 16, 17), "END",
                                  "END"}));
}

TEST(PackedBlocks, ABlockLongerThanTheLimitGoesOutWholeAndOnItsOwn) {
    EXPECT_EQ(DrainPacked({Block(0x100, 100, 0), Block(0x164, 20, 100)}, kNextEnd),
              (std::vector<std::string>{Blk(0x100, 100, 0), Blk(0x164, 20, 100), "END", "END"}));
    // The rest of a short block split to fill a block goes out before the long one.
    EXPECT_EQ(DrainPacked({Block(0x100, 40, 0), Block(0x128, 40, 40), Block(0x150, 100, 80),
                           Block(0x1B4, 8, 180)},
                          kNextEnd),
              (std::vector<std::string>{Blk(0x100, 57, 0), Blk(0x139, 23, 57), Blk(0x150, 100, 80),
                                        Blk(0x1B4, 8, 180), "END", "END"}));
}

TEST(PackedBlocks, TheLimitIsTheConstructors) {
    EXPECT_EQ(DrainPacked({Block(0x100, 8, 0), Block(0x108, 8, 8), Block(0x110, 8, 16),
                           Block(0x118, 20, 24)},
                          kNextEnd, 16),
              (std::vector<std::string>{Blk(0x100, 16, 0), Blk(0x110, 8, 16), Blk(0x118, 20, 24),
                                        "END", "END"}));
    EXPECT_EQ(DrainPacked({Block(0x100, 100, 0), Block(0x164, 100, 100), Block(0x1C8, 100, 200)},
                          kNextEnd, kMaxBlockData),
              (std::vector<std::string>{Blk(0x100, 250, 0), Blk(0x1FA, 50, 250), "END", "END"}));
}

TEST(PackedBlocks, AddressesAtTheTopOfTheSpaceDoNotWrap) {
    // A block ending at FFFFFFFF is not continued by one at 0.
    EXPECT_EQ(DrainPacked({Block(0xFFFFFFF0u, 16, 1), Block(0x0, 16, 17)}, kNextEnd),
              (std::vector<std::string>{Blk(0xFFFFFFF0u, 16, 1), Blk(0x0, 16, 17), "END", "END"}));
}

}  // namespace
