#pragma once

#include <cstdint>

struct CBlock;

/// Where the exchange takes its data blocks from: the image reader, or a script in tests.
class IBlockSource {
  public:
    virtual ~IBlockSource() = default;

    /// Fills `block` and returns kNextBlock (1), or returns kNextEnd (0) at the end of the
    /// image, or a stop code (-4, -13).
    virtual int GetNextBlock(CBlock& block) = 0;
    /// True while chunks of a long record are still to be handed out (no progress report then).
    virtual bool HasWaitingChunks() const = 0;
    /// Reading position in bytes, for progress.
    virtual std::uint64_t GetPosition() const = 0;
    /// Size of the whole input in bytes, for progress.
    virtual std::uint64_t GetSize() const = 0;
    /// Back to the start of the image: offset 0, nothing pending.
    virtual void Rewind() = 0;
};
