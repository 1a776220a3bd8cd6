#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "writer/HexRecord.h"
#include "writer/ImageNote.h"
#include "writer/ImageReader.h"

class CLineSource;

/// Most data bytes of one Intel HEX block; longer records are cut into chunks of this size.
inline constexpr std::size_t kIntelHexChunk = 57;
/// Two blocks are merged only while their data lengths add up to less than this.
inline constexpr std::size_t kMergeLimit = 14;

/// Told of every data record a main pass would send; records dropped in the vector area and
/// records that stop the pass are not.
class IRecordSink {
  public:
    virtual ~IRecordSink() = default;
    /// The `length` (> 0) bytes at `data` would go to `address` onwards (not past FFFFFFFF);
    /// the record is on line `line`. False stops the pass with a format error.
    virtual bool Take(std::uint32_t address, const std::uint8_t* data, std::size_t length,
                      std::uint64_t line) = 0;
};

/// The main pass over an image: hands out one block per call, holding back the last block
/// so that a following short record can be merged into it.
class CMainPass {
  public:
    /// `areaStart`..`areaEnd` (inclusive) is the write window.
    CMainPass(std::uint32_t areaStart, std::uint32_t areaEnd);

    /// Back to the start: offset 0, nothing pending, nothing handed out; `intelHex` picks the
    /// format the lines are read in.
    void Reset(bool intelHex);

    /// Reads lines from `source` until a block (kNextBlock), the end of the image (kNextEnd)
    /// or a stop (-4, -13) is ready. After a stop every further call repeats it.
    int Next(CLineSource& source, CBlock& block);

    /// True while chunks of a long Intel HEX record are still to be handed out.
    bool HasWaitingChunks() const { return m_bLong; }

    /// First address of the write window.
    std::uint32_t GetAreaStart() const { return m_dwAreaStart; }

    /// After a stop: the line that caused it and what is wrong with it.
    const CImageNote& GetRefusal() const { return m_refusal; }

    /// Tells `sink` (none: nullptr) of every data record from here on; kept across Reset.
    void SetSink(IRecordSink* sink) { m_pSink = sink; }

  private:
    int IntelHexLine(std::string_view line, CBlock& block);
    int SRecordLine(std::string_view line, CBlock& block);
    int CountRecord();
    int DataRecord(std::uint32_t address, bool mayMerge, bool mayCut, CBlock& block);
    int HandOutPending(CBlock& block);
    int HandOutChunk(CBlock& block);
    void TakeChunk(CBlock& block, std::size_t length);
    /// Why a pass stops; the text is made only then, away from the path every record takes.
    enum class EStop {
        Unreadable,
        TooLong,
        NoRecord,
        Type,
        AddressLength,
        LateHeader,
        OverFrame,
        CountWithData,
        CountMismatch,
        Outside,
        PastTheEnd,
        Refused,
    };
    [[gnu::cold]] [[gnu::noinline]] int Stop(int result, EStop why, std::string_view line = {},
                                             std::uint32_t address = 0);

    std::uint32_t m_dwAreaStart;
    std::uint32_t m_dwAreaEnd;
    bool m_bIntelHex = false;
    IRecordSink* m_pSink = nullptr;
    std::uint32_t m_dwOffAdd = 0;
    int m_nStop = 0;
    CImageNote m_refusal;
    // The line being handled, for the refusal.
    std::uint64_t m_nLine = 0;
    bool m_bAnyHandedOut = false;
    // S1, S2 and S3 records read so far, which a count record (S5, S6) must match.
    std::uint64_t m_nDataRecords = 0;

    bool m_bPending = false;
    CBlock m_pending;
    // The record that caused the last hand-out; it becomes the pending block on the next call.
    bool m_bPromote = false;
    CBlock m_current;

    // A long Intel HEX record being cut into chunks: its data, first address, the bytes not
    // yet put into chunks (ui_Size) and the next chunk's index (ui_Times).
    bool m_bLong = false;
    std::uint32_t m_dwLongAddress = 0;
    std::size_t m_nLongSize = 0;
    std::size_t m_nLongTimes = 0;

    CHexRecord m_record;
    CRecordFault m_fault;
};
