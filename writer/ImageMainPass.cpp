#include "writer/ImageMainPass.h"

#include <algorithm>
#include <string>
#include <utility>

#include "writer/ImageCheckPass.h"
#include "writer/LineSource.h"
#include "writer/Results.h"

namespace {

// Internal: the line was handled and reading goes on.
constexpr int kContinue = 2;

}  // namespace

CMainPass::CMainPass(std::uint32_t areaStart, std::uint32_t areaEnd)
    : m_dwAreaStart(areaStart), m_dwAreaEnd(areaEnd) {}

void CMainPass::Reset(bool intelHex) {
    m_bIntelHex = intelHex;
    m_dwOffAdd = 0;
    m_nStop = 0;
    m_refusal = CImageNote{};
    m_nLine = 0;
    m_bAnyHandedOut = false;
    m_nDataRecords = 0;
    m_bPending = false;
    m_bPromote = false;
    m_bLong = false;
    m_nLongSize = 0;
    m_nLongTimes = 0;
}

int CMainPass::Stop(int result, EStop why, std::string_view line, std::uint32_t address) {
    m_nStop = result;
    const std::string type = std::to_string(m_record.byType);
    const std::string window = "the write window " + HexRange(m_dwAreaStart, m_dwAreaEnd);
    std::string text;
    switch (why) {
        case EStop::Unreadable:
            text = "the private copy of the file could not be read";
            break;
        case EStop::TooLong:
            text = "line is longer than " + std::to_string(kMaxLineLength) +
                   " characters, which no record is";
            if (line.find('\r') != std::string_view::npos) {
                text += ": its lines end with CR alone, but a line must end with LF or CR LF";
            }
            break;
        case EStop::NoRecord:
            text = DescribeRecordFault(line, m_fault, m_bIntelHex);
            break;
        case EStop::Type:
            text = m_bIntelHex ? "record type " + Hex8(m_record.byType).substr(6) +
                                     " is no Intel HEX record type (00 to 05)"
                               : "S" + type + " is no S-record type";
            break;
        case EStop::AddressLength:
            text = "an extended address record needs 2 data bytes, this one has " +
                   std::to_string(m_record.nDataLength);
            break;
        case EStop::LateHeader:
            text = "an S0 header after data records";
            break;
        case EStop::OverFrame:
            text = "S" + type + " record carries " + std::to_string(m_record.nDataLength) +
                   " data bytes, more than a frame takes (" + std::to_string(kMaxBlockData) + ")";
            break;
        case EStop::CountWithData:
            text = "S" + type + " count record carries " + std::to_string(m_record.nDataLength) +
                   " data bytes; it has none";
            break;
        case EStop::CountMismatch:
            text = "S" + type + " count is " + std::to_string(m_record.dwAddress) + ", but " +
                   std::to_string(m_nDataRecords) + " data records precede it";
            break;
        case EStop::Outside:
            text = "address " + Hex8(address) + " is outside " + window;
            break;
        case EStop::PastTheEnd: {
            const std::uint32_t last =
                address + static_cast<std::uint32_t>(m_record.nDataLength - 1);
            text = last < address
                       ? "record at " + Hex8(address) + " runs past FFFFFFFF"
                       : "record " + HexRange(address, last) + " runs past the end of " + window;
            break;
        }
        case EStop::Refused:
            text =
                "this record gives an address a value other than the one an earlier record gave it";
            break;
    }
    m_refusal = CImageNote{m_nLine, std::move(text)};
    return result;
}

int CMainPass::Next(CLineSource& source, CBlock& block) {
    if (m_nStop != 0) {
        return m_nStop;
    }
    // First finish what the previous call left open.
    if (m_bLong) {
        if (m_nLongSize > kIntelHexChunk) {
            return HandOutChunk(block);
        }
        // The last chunk is held back so that a following short record can join it.
        TakeChunk(m_pending, m_nLongSize);
        m_bPending = true;
        m_bLong = false;
    } else if (m_bPromote) {
        m_pending = m_current;
        m_bPending = true;
        m_bPromote = false;
    }

    for (;;) {
        std::string_view line;
        const ELineResult read = source.ReadLine(line);
        if (read == ELineResult::End) {
            return m_bPending ? HandOutPending(block) : kNextEnd;
        }
        m_nLine = source.GetLineNumber();
        if (read == ELineResult::Error) {
            m_nLine = 0;
            return Stop(kResultFormatError, EStop::Unreadable);
        }
        if (read == ELineResult::TooLong) {
            return Stop(kResultFormatError, EStop::TooLong, line);
        }
        const int result = m_bIntelHex ? IntelHexLine(line, block) : SRecordLine(line, block);
        if (result != kContinue) {
            return result;
        }
    }
}

int CMainPass::IntelHexLine(std::string_view line, CBlock& block) {
    if (!ParseIntelHexRecord(line, m_record, &m_fault)) {
        return Stop(kResultFormatError, EStop::NoRecord, line);
    }
    switch (m_record.byType) {
        case 0x00:
            return DataRecord(m_record.dwAddress + m_dwOffAdd, true, true, block);
        case 0x02:
        case 0x04: {
            if (m_record.nDataLength != 2) {
                return Stop(kResultFormatError, EStop::AddressLength);
            }
            const std::uint32_t base =
                static_cast<std::uint32_t>(m_record.byData[0]) << 8 | m_record.byData[1];
            m_dwOffAdd = m_record.byType == 0x02 ? base * 16u : base * 65536u;
            return m_bPending ? HandOutPending(block) : kContinue;
        }
        case 0x01:  // the end record does not end the pass: lines after it still count
        case 0x03:
        case 0x05:
            return m_bPending ? HandOutPending(block) : kContinue;
        default:
            return Stop(kResultFormatError, EStop::Type);
    }
}

int CMainPass::SRecordLine(std::string_view line, CBlock& block) {
    if (!ParseSRecord(line, m_record, &m_fault)) {
        return Stop(kResultFormatError, EStop::NoRecord, line);
    }
    switch (m_record.byType) {
        case 0:
            // A header is welcome only before anything was sent.
            return m_bAnyHandedOut ? Stop(kResultFormatError, EStop::LateHeader) : kContinue;
        case 1:
        case 2:
        case 3:
            ++m_nDataRecords;
            // More than a data frame carries: refused rather than cut or truncated.
            if (m_record.nDataLength > kMaxBlockData) {
                return Stop(kResultFormatError, EStop::OverFrame);
            }
            return DataRecord(m_record.dwAddress, m_record.byType == 3, false, block);
        case 5:
        case 6:
            return CountRecord();
        case 7:
        case 8:
        case 9:
            return m_bPending ? HandOutPending(block) : kContinue;
        default:
            return Stop(kResultFormatError, EStop::Type);
    }
}

int CMainPass::CountRecord() {
    if (m_record.nDataLength != 0) {
        return Stop(kResultFormatError, EStop::CountWithData);
    }
    // The one check that shows records lost or gained in between, which no end record can.
    if (m_record.dwAddress != m_nDataRecords) {
        return Stop(kResultFormatError, EStop::CountMismatch);
    }
    // It carries no data and ends nothing: the blocks are those of the file without it.
    return kContinue;
}

int CMainPass::DataRecord(std::uint32_t address, bool mayMerge, bool mayCut, CBlock& block) {
    const std::size_t length = m_record.nDataLength;
    if (address >= kVectorAreaStart) {
        // The vector area is fixed in the controller: the record is dropped.
        if (m_bPending && m_pending.dwAddress + static_cast<std::uint32_t>(m_pending.nLength) + 5u <
                              kVectorAreaStart) {
            return HandOutPending(block);
        }
        return kContinue;
    }
    if (address < m_dwAreaStart || address > m_dwAreaEnd) {
        return Stop(kResultOutsideArea, EStop::Outside, {}, address);
    }
    // The record's last byte must lie in the window too, without wrapping past FFFFFFFF.
    if (length > 0) {
        const std::uint32_t last = address + static_cast<std::uint32_t>(length - 1);
        if (last < address || last > m_dwAreaEnd) {
            return Stop(kResultOutsideArea, EStop::PastTheEnd, {}, address);
        }
        if (m_pSink != nullptr &&
            !m_pSink->Take(address, m_record.byData.data(), length, m_nLine)) {
            return Stop(kResultFormatError, EStop::Refused);
        }
    }
    if (mayCut && length > kIntelHexChunk) {
        m_bLong = true;
        m_dwLongAddress = address;
        m_nLongSize = length;
        m_nLongTimes = 0;
        return m_bPending ? HandOutPending(block) : HandOutChunk(block);
    }

    CBlock& current = m_bPending ? m_current : m_pending;
    current.dwAddress = address;
    current.nLength = length;
    std::copy_n(m_record.byData.begin(), length, current.byData.begin());
    if (!m_bPending) {
        m_bPending = true;
        return kContinue;
    }
    if (mayMerge &&
        m_pending.dwAddress + static_cast<std::uint32_t>(m_pending.nLength) == address &&
        m_pending.nLength + length < kMergeLimit) {
        std::copy_n(m_record.byData.begin(), length,
                    m_pending.byData.begin() + static_cast<std::ptrdiff_t>(m_pending.nLength));
        m_pending.nLength += length;
        return kContinue;
    }
    m_bPromote = true;
    return HandOutPending(block);
}

int CMainPass::HandOutPending(CBlock& block) {
    block = m_pending;
    m_bPending = false;
    m_bAnyHandedOut = true;
    return kNextBlock;
}

void CMainPass::TakeChunk(CBlock& block, std::size_t length) {
    const std::size_t first = kIntelHexChunk * m_nLongTimes;
    block.dwAddress = m_dwLongAddress + static_cast<std::uint32_t>(first);
    block.nLength = length;
    std::copy_n(m_record.byData.begin() + static_cast<std::ptrdiff_t>(first), length,
                block.byData.begin());
    m_nLongSize -= length;
    ++m_nLongTimes;
}

int CMainPass::HandOutChunk(CBlock& block) {
    TakeChunk(block, kIntelHexChunk);
    m_bAnyHandedOut = true;
    return kNextBlock;
}
