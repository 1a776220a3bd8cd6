#pragma once

#include <cstddef>

#include "writer/BlockSource.h"
#include "writer/ImageReader.h"

/// The block size the loader is known to take: 57 data bytes make a 64-byte frame, one
/// full-speed USB packet (the reader cuts long Intel HEX records to this size too).
inline constexpr std::size_t kPackedBlockData = 57;
static_assert(kPackedBlockData + 7 == 64, "a packed frame fills one full-speed USB packet");

/// Hands out the blocks of another source packed: short blocks (up to the limit) are joined,
/// across their own boundaries where their data is contiguous, into blocks of up to the limit;
/// a short block may be split to fill a block. A block longer than the limit goes out whole
/// and unchanged, so packing never makes more blocks than the source hands out. Every byte
/// keeps its address and goes out once, in the same order; a gap between two blocks is never
/// bridged. A stop or the end of the image comes after the data read before it has gone out,
/// as it would unpacked. On a write over USB the frame count is what costs time, not the
/// frame's size.
class CPackedBlocks : public IBlockSource {
  public:
    /// Packs the blocks of `source`; `limit` is the most bytes of a joined block, 1 to
    /// kMaxBlockData (values outside are taken as the nearest end).
    explicit CPackedBlocks(IBlockSource& source, std::size_t limit = kPackedBlockData);

    /// The most bytes of a joined block.
    std::size_t GetLimit() const { return m_nLimit; }

    int GetNextBlock(CBlock& block) override;
    /// The inner source's: a packed block almost always leaves part of a block held back, and
    /// progress must not wait for that to clear.
    bool HasWaitingChunks() const override { return m_source.HasWaitingChunks(); }
    std::uint64_t GetPosition() const override { return m_source.GetPosition(); }
    std::uint64_t GetSize() const override { return m_source.GetSize(); }
    void Rewind() override;

  private:
    IBlockSource& m_source;
    std::size_t m_nLimit;
    CBlock m_held;             ///< the inner block being handed out
    std::size_t m_nTaken = 0;  ///< its bytes already handed out
    bool m_bHeld = false;      ///< m_held has bytes left
    int m_nEnd = kNextBlock;   ///< the end or stop the inner source gave, once it gave one
};
