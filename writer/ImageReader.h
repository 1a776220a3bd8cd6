#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "writer/BlockSource.h"
#include "writer/Frame.h"
#include "writer/ImageNote.h"

/// One start address and up to kMaxBlockData bytes: the content of one data frame.
struct CBlock {
    std::uint32_t dwAddress = 0;
    std::size_t nLength = 0;
    std::array<std::uint8_t, kMaxBlockData> byData{};
};

/// The two text formats of an image file.
enum class EImageFormat { IntelHex, SRecord };

/// What GetNextBlock yields besides the stop codes of writer/Results.h.
inline constexpr int kNextBlock = 1;
inline constexpr int kNextEnd = 0;

/// Streams a firmware image (Intel HEX or S-record) into the blocks a write sends.
/// The file is read line by line; the image is never held whole.
class CImageReader : public IBlockSource {
  public:
    /// `areaStart`..`areaEnd` (inclusive) is the write window.
    CImageReader(std::uint32_t areaStart, std::uint32_t areaEnd);
    ~CImageReader() override;
    CImageReader(const CImageReader&) = delete;
    CImageReader& operator=(const CImageReader&) = delete;

    /// Opens `path` for reading in binary, takes a private copy of it that every pass reads,
    /// and takes its size. False (errno set) when it cannot be opened, is no regular file,
    /// changed while it was copied or cannot be copied.
    bool Open(const std::string& path);
    /// Closes the file; the next file must be checked again.
    void Close();

    /// Size of the file in bytes, taken when it was opened.
    std::uint64_t GetSize() const override;
    /// Bytes from the start of the file up to the end of the last line read.
    std::uint64_t GetPosition() const override;
    /// SHA-256 of the bytes every pass reads (the copy taken at Open), as 64 hex digits.
    std::string GetSha256Hex() const;
    /// The format the check pass decided on (a file with any line starting ":" is Intel HEX).
    EImageFormat GetFormat() const;

    /// Check pass, then a dry run of the main pass over the whole file, so that a file that
    /// would stop a write is refused before anything is sent; so is a file that gives an
    /// address two different values (-4; repeats of the same values pass). 0, -4, -10 or -13;
    /// on 0 the reader is back at the start of the main pass.
    int CheckImage();

    /// Why the last check or pass refused the file: the first offending line in file order
    /// where one is to blame, and what is wrong. Empty while nothing was refused.
    const CImageNote& GetRefusal() const;
    /// What is doubtful about a file that the check accepted (an S-record file that cannot
    /// show it is complete); empty when nothing is.
    const CImageNote& GetWarning() const;

    /// Main pass: fills `block` and returns kNextBlock, or returns kNextEnd at the end of the
    /// image, or a stop code (-4, -13). Not to be called again after the end or a stop.
    /// A file not yet checked is checked first; a refused file only repeats its refusal.
    int GetNextBlock(CBlock& block) override;

    /// True while chunks of a long Intel HEX record are still to be handed out.
    bool HasWaitingChunks() const override;

    /// Back to the start of the main pass: offset 0, nothing pending.
    void Rewind() override;

  private:
    struct State;
    std::unique_ptr<State> m_pState;
};
