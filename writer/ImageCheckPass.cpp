#include "writer/ImageCheckPass.h"

#include <string>
#include <string_view>

#include "writer/HexRecord.h"
#include "writer/LineSource.h"
#include "writer/Results.h"

namespace {

// The characters [at, at + length) of `line`, cut short where the line ends.
std::string_view Field(std::string_view line, std::size_t at, std::size_t length) {
    if (at >= line.size()) {
        return {};
    }
    return line.substr(at, length);
}

std::string_view From(std::string_view line, std::size_t at) {
    return at >= line.size() ? std::string_view() : line.substr(at);
}

bool IsIntelDataRecord(std::string_view line) {
    return !line.empty() && line[0] == ':' && Field(line, 7, 2) == "00";
}

bool IsIntelEndRecord(std::string_view line) {
    return !line.empty() && line[0] == ':' && Field(line, 7, 2) == "01";
}

bool IsSDataRecord(std::string_view line) {
    return line.size() >= 2 && line[0] == 'S' && line[1] >= '1' && line[1] <= '3';
}

// Address of the image's last byte. A data record with no bytes has none: its own address
// stands for it, so that an empty record placed just past the window is not mistaken for
// an image that ends exactly at the window's end.
std::uint32_t LastByte(std::uint32_t address, std::uint32_t length) {
    return length == 0 ? address : address + length - 1u;
}

// The last few lines of the file that count for the end test, with what was in force there.
struct CBackLine {
    std::string strText;
    std::uint32_t dwOffAdd = 0;
    std::uint64_t nLine = 0;
};

bool IsSCountRecord(std::string_view line) {
    return line.size() >= 2 && line[0] == 'S' && (line[1] == '5' || line[1] == '6');
}

bool IsSEndRecord(std::string_view line) {
    return line.size() >= 2 && line[0] == 'S' && line[1] >= '7' && line[1] <= '9';
}

int Refuse(CCheckFindings& findings, int result, std::uint64_t line, std::string text) {
    findings.refusal = CImageNote{line, std::move(text)};
    return result;
}

// An Intel HEX address record (02 or 04) sets the offset for the records after it.
void TakeAddressRecord(std::string_view line, std::uint32_t& dwOffAdd) {
    const std::string_view type = Field(line, 7, 2);
    if (type == "02" || type == "04") {
        const std::uint32_t base = HexToBigEndian(From(line, 9), 2);
        dwOffAdd = type == "02" ? base * 16u : base * 65536u;
    }
}

// Where a data record's bytes go, read as the check reads it.
struct CSpan {
    std::uint32_t dwAddress = 0;
    std::uint32_t nLength = 0;
};

CSpan IntelHexSpan(std::string_view line, std::uint32_t dwOffAdd) {
    return {HexToBigEndian(From(line, 3), 2) + dwOffAdd, HexToBigEndian(From(line, 1), 1)};
}

CSpan SRecordSpan(std::string_view line) {
    const std::size_t addressBytes = static_cast<std::size_t>(line[1] - '0') + 1;
    const std::uint32_t count = HexToBigEndian(From(line, 2), 1);
    // The length is taken as an 8-bit value, as the count byte allows.
    return {HexToBigEndian(From(line, 4), addressBytes),
            (count - static_cast<std::uint32_t>(addressBytes) - 1u) & 0xFFu};
}

// What one read of the whole file found out for the end test.
struct CScan {
    bool bEndRecord = false;   // Intel HEX: some end record
    bool bSEndRecord = false;  // S-records: some S7, S8 or S9
    bool bSCountRecord = false;
    std::uint64_t nFirstEndLine = 0;  // Intel HEX: the first end record's line
    std::uint64_t nRecords = 0;
    // The last three records in a ring, ring[nNewest] the last one; an address record after
    // the last data record must not move that record, so each keeps its offset.
    CBackLine ring[3];
    std::size_t nNewest = 0;

    const CBackLine& Back(std::size_t k) const { return ring[(nNewest + 3 - k) % 3]; }
};

bool ScanLines(CLineSource& source, bool& intelHex, CScan& scan) {
    std::uint32_t dwOffAdd = 0;
    // Reserved once, then reused: no allocation per line.
    for (CBackLine& entry : scan.ring) {
        entry.strText.reserve(kMaxLineLength);
    }
    for (;;) {
        std::string_view line;
        const ELineResult read = source.ReadLine(line);
        if (read == ELineResult::End) {
            return true;
        }
        if (read == ELineResult::Error) {
            return false;
        }
        if (!line.empty() && line[0] == ':') {
            intelHex = true;
            // An over-long line is never a valid record: it counts for the format only, and
            // the dry run of the main pass refuses it.
            if (read == ELineResult::Line) {
                if (IsIntelEndRecord(line) && !scan.bEndRecord) {
                    scan.bEndRecord = true;
                    scan.nFirstEndLine = source.GetLineNumber();
                }
                TakeAddressRecord(line, dwOffAdd);
            }
        }
        scan.bSEndRecord = scan.bSEndRecord || IsSEndRecord(line);
        // A count record says how many data records came before it; it is no record of the
        // image's end, so it does not push the last data record out of view.
        if (IsSCountRecord(line)) {
            scan.bSCountRecord = true;
            continue;
        }
        ++scan.nRecords;
        scan.nNewest = (scan.nNewest + 1) % 3;
        CBackLine& entry = scan.ring[scan.nNewest];
        entry.strText.assign(read == ELineResult::Line ? line : std::string_view());
        entry.dwOffAdd = dwOffAdd;
        entry.nLine = source.GetLineNumber();
    }
}

// The last data record of an Intel HEX file, or a refusal.
int FindIntelHexLast(const CScan& scan, CCheckFindings& findings, const CBackLine*& last) {
    // A file cut short at a line end (an interrupted copy) still reads as well-formed
    // records; only its missing end record tells. S-records are not held to this: common
    // tools write none when the image has no start address.
    if (!scan.bEndRecord) {
        return Refuse(findings, kResultFormatError, 0, "no end record: the file may be cut short");
    }
    if (scan.Back(1).nLine == 0) {
        return Refuse(findings, kResultFormatError, 0, "no data record");
    }
    if (IsIntelDataRecord(scan.Back(1).strText)) {
        last = &scan.Back(1);
    } else if (IsIntelDataRecord(scan.Back(2).strText)) {
        last = &scan.Back(2);
    } else if (scan.Back(0).nLine > scan.nFirstEndLine) {
        // What is wrong is then what follows the end record, not the lines at the end.
        return Refuse(findings, kResultFormatError, scan.nFirstEndLine,
                      "records follow the end record on this line: the image's last data "
                      "record must be the second- or third-last record of the file");
    } else {
        return Refuse(findings, kResultFormatError, scan.Back(1).nLine,
                      "neither this record nor the one before it is a data record: the "
                      "image's last data record must be the second- or third-last record");
    }
    return kResultOk;
}

// The last data record of an S-record file, or a refusal.
int FindSRecordLast(const CScan& scan, CCheckFindings& findings, const CBackLine*& last) {
    if (!scan.bSEndRecord && IsSDataRecord(scan.Back(0).strText)) {
        // Without an end record the last record is the last data record (tools write no
        // end record for an image without a start address).
        last = &scan.Back(0);
    } else if (scan.nRecords < 2) {
        return Refuse(
            findings, kResultFormatError, 0,
            scan.nRecords == 0 ? "no records" : "a single record, which is no data record");
    } else if (IsSDataRecord(scan.Back(1).strText)) {
        last = &scan.Back(1);
    } else {
        return Refuse(findings, kResultFormatError, scan.Back(1).nLine,
                      "the second-last record is no data record (S1, S2 or S3): the "
                      "image's last data record must stand there");
    }
    if (!scan.bSEndRecord && !scan.bSCountRecord) {
        findings.warning =
            CImageNote{0,
                       "no end record (S7, S8 or S9) and no count record (S5 or S6): the file "
                       "cannot show that it is complete"};
    }
    return kResultOk;
}

// The first data record in file order that lies wholly or partly past `areaEnd` and starts
// below the vector area: the record to name when the image ends past the window. A read of
// its own, made only for that refusal. Its line, or 0 when the file cannot be read again.
std::uint64_t FirstPastTheEnd(CLineSource& source, bool intelHex, std::uint32_t areaEnd,
                              CSpan& span) {
    std::uint32_t dwOffAdd = 0;
    if (!source.Rewind()) {
        return 0;
    }
    std::string_view line;
    ELineResult read;
    while ((read = source.ReadLine(line)) != ELineResult::End && read != ELineResult::Error) {
        if (read != ELineResult::Line) {
            continue;
        }
        if (intelHex) {
            if (!line.empty() && line[0] == ':') {
                TakeAddressRecord(line, dwOffAdd);
            }
            if (!IsIntelDataRecord(line)) {
                continue;
            }
            span = IntelHexSpan(line, dwOffAdd);
        } else if (IsSDataRecord(line)) {
            span = SRecordSpan(line);
        } else {
            continue;
        }
        const std::uint64_t last =
            std::uint64_t{span.dwAddress} + (span.nLength == 0 ? 0 : span.nLength - 1);
        if (span.dwAddress < kVectorAreaStart && last > areaEnd) {
            return source.GetLineNumber();
        }
    }
    return 0;
}

}  // namespace

int RunCheckPass(CLineSource& source, std::uint32_t areaStart, std::uint32_t areaEnd,
                 CCheckFindings& findings) {
    findings = CCheckFindings{};
    if (!source.Rewind()) {
        return Refuse(findings, kResultFormatError, 0, "the file could not be read");
    }
    CScan scan;
    if (!ScanLines(source, findings.bIntelHex, scan)) {
        return Refuse(findings, kResultFormatError, 0,
                      "the private copy of the file could not be read");
    }
    const CBackLine* last = nullptr;
    const int found = findings.bIntelHex ? FindIntelHexLast(scan, findings, last)
                                         : FindSRecordLast(scan, findings, last);
    if (found != kResultOk) {
        return found;
    }
    const CSpan span = findings.bIntelHex ? IntelHexSpan(last->strText, last->dwOffAdd)
                                          : SRecordSpan(last->strText);
    const std::uint32_t dwLastByte = LastByte(span.dwAddress, span.nLength);
    // An image whose end lies in the vector area (never sent) or wrapped past FFFFFFFF to a
    // small value passes; the main pass still tests every record.
    if (dwLastByte <= areaEnd || dwLastByte >= kVectorAreaStart) {
        return kResultOk;
    }
    const std::string ends = "the image ends at " + Hex8(dwLastByte);
    const std::string window = "the write window " + HexRange(areaStart, areaEnd);
    // The record to mend is the first one past the window's end, wherever the image ends.
    CSpan first;
    const std::uint64_t firstLine = FirstPastTheEnd(source, findings.bIntelHex, areaEnd, first);
    if (firstLine == 0 || firstLine == last->nLine) {
        return Refuse(findings, kResultSizeError, last->nLine, ends + ", past " + window);
    }
    return Refuse(findings, kResultSizeError, firstLine,
                  "record " + HexRange(first.dwAddress, LastByte(first.dwAddress, first.nLength)) +
                      " is the first to lie past the end of " + window + " (" + ends + ")");
}
