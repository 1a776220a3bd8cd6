#include "writer/ImageNote.h"

#include <cstdio>

#include "writer/HexRecord.h"

namespace {

constexpr char kCtrlZ = '\x1A';

std::string Hex2(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02X", value & 0xFFu);
    return text;
}

// A character as the message shows it: printable ASCII in quotes, anything else by its code.
std::string CharacterText(char c) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x21 && byte < 0x7F) {
        return std::string("character '") + c + "'";
    }
    return "byte " + Hex2(byte) + "h";
}

// A character that has no place in a record, with the likely cause where there is one.
std::string StrayCharacter(char c, std::size_t column) {
    const std::string at = " at column " + std::to_string(column);
    switch (c) {
        case kCtrlZ:
            return "Ctrl-Z (1Ah)" + at +
                   " before the end of the file: a text-mode reader stops there and the records "
                   "after it would be lost";
        case '\r':
            return "a CR" + at + " inside the line: lines must end with LF or CR LF";
        case ' ':
        case '\t':
            return "a blank" + at + " inside the record";
        default:
            return CharacterText(c) + at + " is no hex digit";
    }
}

// A line that does not begin with the record mark: the likely cause first.
std::string NoMark(std::string_view line, bool intelHex) {
    if (!line.empty() && line[0] == kCtrlZ) {
        return StrayCharacter(kCtrlZ, 1);
    }
    if (line.substr(0, 3) == "\xEF\xBB\xBF") {
        return "a byte-order mark (EF BB BF) that is not at the start of the file";
    }
    if (!line.empty() && (line[0] == ' ' || line[0] == '\t')) {
        return "the line begins with a blank: a record begins in the first column";
    }
    if (!intelHex && !line.empty() && line[0] == 's') {
        return "record mark 's' is lower case: S-records begin with 'S'";
    }
    const std::string first = line.empty() ? std::string("nothing") : CharacterText(line[0]);
    return intelHex ? "not an Intel HEX record: it begins with " + first + ", not ':'"
                    : "not an S-record: it begins with " + first + ", not 'S'";
}

}  // namespace

std::string Hex8(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(value));
    return text;
}

std::string HexRange(std::uint32_t first, std::uint32_t last) {
    return Hex8(first) + "-" + Hex8(last);
}

std::string FormatImageNote(std::string_view file, const CImageNote& note) {
    std::string text(file);
    if (note.nLine > 0) {
        text += ":" + std::to_string(note.nLine);
    }
    return text + ": " + note.strText;
}

std::string DescribeRecordFault(std::string_view line, const CRecordFault& fault, bool intelHex) {
    switch (fault.eKind) {
        case ERecordFault::NoMark:
            return NoMark(line, intelHex);
        case ERecordFault::TooShort:
            return "record is too short: " + std::to_string(fault.nFound) +
                   " characters, the shortest has " + std::to_string(fault.nNeeded);
        case ERecordFault::BadDigit:
            return fault.nColumn >= 1 && fault.nColumn <= line.size()
                       ? StrayCharacter(line[fault.nColumn - 1], fault.nColumn)
                       : "a character that is no hex digit";
        case ERecordFault::BadLength:
            return "record has " + std::to_string(fault.nFound) + " characters, its count byte " +
                   Hex2(static_cast<unsigned>(intelHex ? (fault.nNeeded - 11) / 2
                                                       : (fault.nNeeded - 4) / 2)) +
                   " needs " + std::to_string(fault.nNeeded);
        case ERecordFault::CountTooSmall:
            return "count " + Hex2(fault.nFound) + " is too small for an S" +
                   std::string(1, line.size() > 1 ? line[1] : '?') +
                   " record, which needs at least " + Hex2(fault.nNeeded);
        case ERecordFault::UnknownType:
            return line.size() > 1 && line[1] >= '0' && line[1] <= '9'
                       ? "S" + std::string(1, line[1]) + " is no S-record type"
                       : "not an S-record: 'S' must be followed by a type digit";
        case ERecordFault::Checksum:
            return "record checksum is " + Hex2(fault.nFound) + ", the record needs " +
                   Hex2(fault.nNeeded);
        case ERecordFault::None:
            break;
    }
    return "not a record";
}
