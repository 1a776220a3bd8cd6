#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct CRecordFault;

/// What the reader has to say about an image file: why it was refused, or what is doubtful
/// about a file it accepts. The tools show it as "FILE:LINE: text", the way compilers do.
struct CImageNote {
    /// 1-based line of the file; 0 when the note concerns the whole file.
    std::uint64_t nLine = 0;
    /// What is wrong, in English; empty when there is nothing to say.
    std::string strText;

    bool IsEmpty() const { return strText.empty(); }
};

/// "FILE:LINE: text", or "FILE: text" for a note about the whole file. `file` is shown as
/// given; the caller makes it safe for its output.
std::string FormatImageNote(std::string_view file, const CImageNote& note);

/// What is wrong with `line`, which failed to parse with `fault`, as a record of the given
/// format, e.g. "record checksum is 3F, the record needs 40".
std::string DescribeRecordFault(std::string_view line, const CRecordFault& fault, bool intelHex);

/// An address as eight upper-case hex digits.
std::string Hex8(std::uint32_t value);

/// A range of the address space as "FFF80000-FFFFDFFF".
std::string HexRange(std::uint32_t first, std::uint32_t last);
