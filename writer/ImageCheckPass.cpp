#include "writer/ImageCheckPass.h"

#include <initializer_list>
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

}  // namespace

int RunCheckPass(CLineSource& source, std::uint32_t areaEnd, bool& intelHex) {
    intelHex = false;
    bool endRecord = false;
    std::uint32_t dwOffAdd = 0;
    // The offset in force at each of the last three lines: an address record after the last
    // data record must not move that record.
    std::uint32_t dwOffBack1 = 0;
    std::uint32_t dwOffBack2 = 0;
    std::uint32_t dwOffBack3 = 0;
    std::string strBack1;
    std::string strBack2;
    std::string strBack3;
    // Reserved once, then rotated: no allocation per line.
    for (std::string* back : {&strBack1, &strBack2, &strBack3}) {
        back->reserve(kMaxLineLength);
    }
    if (!source.Rewind()) {
        return kResultFormatError;
    }
    for (;;) {
        std::string_view line;
        const ELineResult read = source.ReadLine(line);
        if (read == ELineResult::End) {
            break;
        }
        if (read == ELineResult::Error) {
            return kResultFormatError;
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
        strBack3.swap(strBack2);
        strBack2.swap(strBack1);
        strBack1.assign(read == ELineResult::Line ? line : std::string_view());
        dwOffBack3 = dwOffBack2;
        dwOffBack2 = dwOffBack1;
        dwOffBack1 = dwOffAdd;
    }

    std::uint32_t dwLastByte = 0;
    if (intelHex) {
        // A file cut short at a line end (an interrupted copy) still reads as well-formed
        // records; only its missing end record tells. S-records are not held to this: common
        // tools write none when the image has no start address.
        if (!endRecord) {
            return kResultFormatError;
        }
        const bool second = IsIntelDataRecord(strBack2);
        if (!second && !IsIntelDataRecord(strBack3)) {
            return kResultFormatError;
        }
        const std::string& last = second ? strBack2 : strBack3;
        const std::uint32_t offset = second ? dwOffBack2 : dwOffBack3;
        const std::uint32_t count = HexToBigEndian(From(last, 1), 1);
        const std::uint32_t address = HexToBigEndian(From(last, 3), 2) + offset;
        dwLastByte = LastByte(address, count);
    } else {
        if (!IsSDataRecord(strBack2)) {
            return kResultFormatError;
        }
        const std::size_t addressBytes = static_cast<std::size_t>(strBack2[1] - '0') + 1;
        const std::uint32_t count = HexToBigEndian(From(strBack2, 2), 1);
        const std::uint32_t address = HexToBigEndian(From(strBack2, 4), addressBytes);
        // The length is taken as an 8-bit value, as the count byte allows.
        const std::uint32_t length =
            (count - static_cast<std::uint32_t>(addressBytes) - 1u) & 0xFFu;
        dwLastByte = LastByte(address, length);
    }
    // An image whose end lies in the vector area (never sent) or wrapped past FFFFFFFF to a
    // small value passes; the main pass still tests every record.
    if (dwLastByte > areaEnd && dwLastByte < kVectorAreaStart) {
        return kResultSizeError;
    }
    return kResultOk;
}
