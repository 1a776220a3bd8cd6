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

}  // namespace

int RunCheckPass(CLineSource& source, std::uint32_t areaStart, std::uint32_t areaEnd,
                 CCheckFindings& findings) {
    findings = CCheckFindings{};
    bool& intelHex = findings.bIntelHex;
    bool endRecord = false;
    bool sEndRecord = false;
    bool sCountRecord = false;
    std::uint32_t dwOffAdd = 0;
    std::uint64_t records = 0;
    // The last three records in a ring, ring[newest] the last one; an address record after
    // the last data record must not move that record, so each keeps its offset. Reserved
    // once, then reused: no allocation per line.
    CBackLine ring[3];
    std::size_t newest = 0;
    for (CBackLine& entry : ring) {
        entry.strText.reserve(kMaxLineLength);
    }
    if (!source.Rewind()) {
        return Refuse(findings, kResultFormatError, 0, "the file could not be read");
    }
    for (;;) {
        std::string_view line;
        const ELineResult read = source.ReadLine(line);
        if (read == ELineResult::End) {
            break;
        }
        if (read == ELineResult::Error) {
            return Refuse(findings, kResultFormatError, 0,
                          "the private copy of the file could not be read");
        }
        if (!line.empty() && line[0] == ':') {
            intelHex = true;
            // An over-long line is never a valid record: it counts for the format only, and
            // the dry run of the main pass refuses it.
            if (read == ELineResult::Line) {
                endRecord = endRecord || IsIntelEndRecord(line);
                const std::string_view type = Field(line, 7, 2);
                if (type == "02" || type == "04") {
                    const std::uint32_t base = HexToBigEndian(From(line, 9), 2);
                    dwOffAdd = type == "02" ? base * 16u : base * 65536u;
                }
            }
        }
        sEndRecord = sEndRecord || IsSEndRecord(line);
        // A count record says how many data records came before it; it is no record of the
        // image's end, so it does not push the last data record out of view.
        if (IsSCountRecord(line)) {
            sCountRecord = true;
            continue;
        }
        ++records;
        newest = (newest + 1) % 3;
        CBackLine& entry = ring[newest];
        entry.strText.assign(read == ELineResult::Line ? line : std::string_view());
        entry.dwOffAdd = dwOffAdd;
        entry.nLine = source.GetLineNumber();
    }
    // back[0] is the last record, back[1] the second-last, back[2] the third-last.
    const CBackLine* const back[3] = {&ring[newest], &ring[(newest + 2) % 3],
                                      &ring[(newest + 1) % 3]};

    std::uint32_t dwLastByte = 0;
    const CBackLine* last = nullptr;
    if (intelHex) {
        // A file cut short at a line end (an interrupted copy) still reads as well-formed
        // records; only its missing end record tells. S-records are not held to this: common
        // tools write none when the image has no start address.
        if (!endRecord) {
            return Refuse(findings, kResultFormatError, 0,
                          "no end record: the file may be cut short");
        }
        if (back[1]->nLine == 0) {
            return Refuse(findings, kResultFormatError, 0, "no data record");
        }
        if (IsIntelDataRecord(back[1]->strText)) {
            last = back[1];
        } else if (IsIntelDataRecord(back[2]->strText)) {
            last = back[2];
        } else {
            return Refuse(findings, kResultFormatError, back[1]->nLine,
                          "neither this record nor the one before it is a data record: the "
                          "image's last data record must be the second- or third-last record");
        }
        const std::uint32_t count = HexToBigEndian(From(last->strText, 1), 1);
        const std::uint32_t address = HexToBigEndian(From(last->strText, 3), 2) + last->dwOffAdd;
        dwLastByte = LastByte(address, count);
    } else {
        if (!sEndRecord && IsSDataRecord(back[0]->strText)) {
            // Without an end record the last record is the last data record (tools write no
            // end record for an image without a start address).
            last = back[0];
        } else if (records < 2) {
            return Refuse(findings, kResultFormatError, 0,
                          records == 0 ? "no records" : "a single record, which is no data record");
        } else if (IsSDataRecord(back[1]->strText)) {
            last = back[1];
        } else {
            return Refuse(findings, kResultFormatError, back[1]->nLine,
                          "the second-last record is no data record (S1, S2 or S3): the "
                          "image's last data record must stand there");
        }
        const std::string& text = last->strText;
        const std::size_t addressBytes = static_cast<std::size_t>(text[1] - '0') + 1;
        const std::uint32_t count = HexToBigEndian(From(text, 2), 1);
        const std::uint32_t address = HexToBigEndian(From(text, 4), addressBytes);
        // The length is taken as an 8-bit value, as the count byte allows.
        const std::uint32_t length =
            (count - static_cast<std::uint32_t>(addressBytes) - 1u) & 0xFFu;
        dwLastByte = LastByte(address, length);
        if (!sEndRecord && !sCountRecord) {
            findings.warning =
                CImageNote{0,
                           "no end record (S7, S8 or S9) and no count record (S5 or S6): the file "
                           "cannot show that it is complete"};
        }
    }
    // An image whose end lies in the vector area (never sent) or wrapped past FFFFFFFF to a
    // small value passes; the main pass still tests every record.
    if (dwLastByte > areaEnd && dwLastByte < kVectorAreaStart) {
        return Refuse(findings, kResultSizeError, last->nLine,
                      "the image ends at " + Hex8(dwLastByte) + ", past the write window " +
                          HexRange(areaStart, areaEnd));
    }
    return kResultOk;
}
