/*
 * Checks a firmware image offline and reports what a write would send. RunInspect has the reader
 * judge the whole file, then walks its blocks up to three times: to count them, to count them
 * packed, and to print the frames. One result code links the steps: a walk runs only while it is
 * kResultOk, and a refusal becomes the exit status. Frames or the summary go to standard output,
 * reasons to stderr.
 */
#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <string>

#include "app/CommonProc.h"
#include "app/StringTable.h"
#include "cli/Commands.h"
#include "cli/ImageInput.h"
#include "cli/Options.h"
#include "cli/PackOption.h"
#include "cli/ToolOutput.h"
#include "cli/ToolPlatform.h"
#include "writer/Frame.h"
#include "writer/ImageReader.h"
#include "writer/PackedBlocks.h"
#include "writer/Results.h"

namespace {

bool IsHexAddress(const std::string& text) {
    // Eight digits are the most that fit 32 bits (FFFFFFFF), so a longer text is refused before it
    // is converted.
    return !text.empty() && text.size() <= 8 &&
           CCommonProc::IsDigitsOfRadix(text.c_str(), static_cast<int>(text.size()), 16);
}

// Splits at the first colon, so "1:2:3" leaves "2:3" as the end, which is no hex number. Equal
// ends are valid and make a window of one byte. The outputs are already set when the order is
// wrong, so they count only after true.
bool ParseWindow(const std::string& text, std::uint32_t& start, std::uint32_t& end) {
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos) {
        return false;
    }
    const std::string first = text.substr(0, colon);
    const std::string last = text.substr(colon + 1);
    if (!IsHexAddress(first) || !IsHexAddress(last)) {
        return false;
    }
    start = CCommonProc::HexToInt(first.c_str());
    end = CCommonProc::HexToInt(last.c_str());
    return start <= end;
}

// Prints one frame; false once standard output has failed, so the walk can stop.
bool PrintFrame(const std::uint8_t* frame, std::size_t length) {
    static const char kDigits[] = "0123456789ABCDEF";
    // Three characters a byte: two digits and a separator. A caller must not pass more than
    // kMaxFrame bytes.
    char line[kMaxFrame * 3 + 1];
    std::size_t at = 0;
    for (std::size_t i = 0; i < length; ++i) {
        line[at++] = kDigits[frame[i] >> 4];
        line[at++] = kDigits[frame[i] & 0x0F];
        // The last byte is followed by the line end instead of a space: 0x3A 0x0F becomes "3A 0F"
        // and a newline. No zero is added, so the line is written by its length.
        line[at++] = i + 1 < length ? ' ' : '\n';
    }
    return std::fwrite(line, 1, at, stdout) == at && std::ferror(stdout) == 0;
}

// On stderr, so that standard output carries nothing but frames or the summary.
void PrintResultText(unsigned id) {
    std::fputs(ToLocalLineEnds(LoadText(id)).c_str(), stderr);
}

// The window starts as the one a write uses, and --window replaces both ends together. strFile is
// first the operand and later the name that messages show.
struct CInspectOptions {
    bool bFrames = false;
    std::size_t nPack = 0;  ///< the --pack limit; 0: not packed
    std::uint32_t dwAreaStart = kWriteAreaStart;
    std::uint32_t dwAreaEnd = kWriteAreaEnd;
    std::string strFile;
};

// The option's check: it parses only to accept or refuse the text and drops the numbers, which
// RunInspect parses again.
bool CheckWindow(const std::string& value, std::string& problem) {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    if (ParseWindow(value, start, end)) {
        return true;
    }
    problem = "bad window '" + TerminalText(value) + "' (hex START:END, START <= END)";
    return false;
}

enum EInspectOption { kFrames, kPack, kWindow };

constexpr COptionSpec kInspectOptions[] = {
    {kFrames, "--frames", nullptr, nullptr, nullptr,
     "print every frame a write would send, one per line, in hex"},
    PackOption(kPack,
               "as corvanel write --pack[=N] sends it: contiguous short\n"
               "blocks joined into frames of up to N bytes (1 to 250, 57 when\n"
               "N is left out), longer ones whole; the frame count is shown\n"
               "both ways"),
    {kWindow, "--window", nullptr, "START:END", "START:END",
     "the write window, hex, inclusive (default FFF80000:FFFFDFFF)", 0, CheckWindow},
};

/// The help after the options.
constexpr const char* kInspectMoreHelp =
    "A refused file is named on stderr as FILE:LINE: what is wrong.\n"
    "\n"
    "Exit status: 0 the whole image would be written; 4 format error; 10 size error;\n"
    "13 address outside the window; 21 the file cannot be opened; 2 bad usage; 22 the\n"
    "image would be written but the output could not be (a full disk, a closed pipe).\n";

const CCommandSpec kInspectCommand{
    "inspect",
    kInspectOptions,
    EOperands::Required,
    "FILE",
    "the image; - reads it from standard input, and a pipe's path\n"
    "(<(...), a FIFO) is read the same way",
    "Checks a firmware file (Intel HEX or S-record) before any controller is touched.\n",
    nullptr,
    kInspectMoreHelp,
};

// What one walk adds up; the start and end frames are not counted. The low and high addresses
// start at opposite extremes so that the first block with data sets both. Without data they stay
// that way and mean nothing, so nBytes has to be checked before they are shown.
struct CImageSummary {
    std::uint64_t nFrames = 0;
    std::uint64_t nBytes = 0;
    std::size_t nLongest = 0;
    std::uint32_t dwLow = 0xFFFFFFFFu;
    std::uint32_t dwHigh = 0;
};

// Walks the blocks a write would send; prints their frames when asked. Once standard output
// fails nobody gets the rest, so the walk stops there; the caller reports the lost output.
int WalkBlocks(IBlockSource& blocks, const CInspectOptions& options, CImageSummary& summary) {
    std::uint8_t frame[kMaxFrame];
    if (options.bFrames) {
        MakeRecordStart(frame, options.dwAreaStart, options.dwAreaEnd);
        if (!PrintFrame(frame, kStartFrameLength)) {
            // Lost output is no fault of the image: any other code here would make RunInspect
            // report a refusal.
            return kResultOk;
        }
    }
    CBlock block;
    for (;;) {
        const int next = blocks.GetNextBlock(block);
        if (next == kNextEnd) {
            break;
        }
        // Whatever is neither a block nor the end is a result code, passed on for the caller to
        // report.
        if (next != kNextBlock) {
            return next;
        }
        ++summary.nFrames;
        summary.nBytes += block.nLength;
        summary.nLongest = std::max(summary.nLongest, block.nLength);
        // An empty block has no last address, and its length minus one would wrap around.
        if (block.nLength > 0) {
            // Inclusive: 16 bytes at FFF80000 end at FFF8000F. Subtracting first also keeps a
            // block that ends at FFFFFFFF from wrapping to 0.
            const std::uint32_t last =
                block.dwAddress + static_cast<std::uint32_t>(block.nLength - 1);
            summary.dwLow = std::min(summary.dwLow, block.dwAddress);
            summary.dwHigh = std::max(summary.dwHigh, last);
        }
        if (options.bFrames) {
            const std::size_t length =
                MakeRecordData(frame, block.dwAddress, block.byData.data(), block.nLength);
            if (!PrintFrame(frame, length)) {
                return kResultOk;
            }
        }
    }
    if (options.bFrames) {
        // Reached only after a complete walk, so an end frame on the output means that no block is
        // missing before it. Nothing follows, so the outcome is left to the caller's output check.
        MakeRecordEnd(frame);
        PrintFrame(frame, kEndFrameLength);
    }
    return kResultOk;
}

// The packed frame count against the plain one, saying honestly when packing gains nothing.
void PrintPackedLine(const CImageSummary& plain, const CImageSummary& packed, std::size_t limit) {
    const unsigned bytes = static_cast<unsigned>(limit);
    std::printf("packed:      %" PRIu64 " data frames", packed.nFrames);
    // An image without frames, 0 against 0, ends here too, before the division below.
    if (packed.nFrames >= plain.nFrames) {
        std::printf(
            " (no fewer: joining contiguous blocks into frames of up to %u bytes saves "
            "none here)\n",
            bytes);
        return;
    }
    // For example, 100 plain frames against 25 packed ones print as 4.00 times fewer.
    const double fewer = static_cast<double>(plain.nFrames) / static_cast<double>(packed.nFrames);
    if (packed.nLongest <= limit) {
        std::printf(" of up to %u bytes (%.2f times fewer)\n", bytes, fewer);
    } else {
        // Blocks longer than the limit went out whole: "of up to" would not be true.
        std::printf(" (%.2f times fewer; blocks of up to %u bytes joined, longer ones whole)\n",
                    fewer, bytes);
    }
}

// The summary of a check, as printed without --frames.
void PrintSummary(const CImageReader& reader, const CInspectOptions& options, int result,
                  const CImageSummary& summary, const CImageSummary& packedSummary,
                  std::size_t packLimit) {
    const bool intel = reader.GetFormat() == EImageFormat::IntelHex;
    // The size is asked first, because the format has only two outcomes here and an empty file
    // would be shown as one of them.
    const char* format = reader.GetSize() == 0 ? "none: the file is empty"
                         : intel               ? "Intel HEX"
                                               : "Motorola S-record";
    std::printf("file:        %s\n", TerminalText(options.strFile).c_str());
    std::printf("format:      %s\n", format);
    std::printf("size:        %" PRIu64 " bytes\n", reader.GetSize());
    std::printf("window:      %08" PRIX32 "-%08" PRIX32 "\n", options.dwAreaStart,
                options.dwAreaEnd);
    // After a refusal the totals are left out: the walk did not run, or it stopped partway.
    if (result == kResultOk) {
        if (summary.nBytes > 0) {
            std::printf("image:       %08" PRIX32 "-%08" PRIX32 "\n", summary.dwLow,
                        summary.dwHigh);
        } else {
            std::printf("image:       no data\n");
        }
        std::printf("data frames: %" PRIu64 "\n", summary.nFrames);
        // Tests the option and not packLimit, which holds the default limit even when packing was
        // not asked for.
        if (options.nPack != 0) {
            PrintPackedLine(summary, packedSummary, packLimit);
        }
        std::printf("data bytes:  %" PRIu64 "\n", summary.nBytes);
        std::printf("verdict:     the whole image would be written\n");
    } else {
        std::printf("verdict:     refused, nothing would be sent\n");
    }
}

}  // namespace

int RunInspect(int argc, char** argv) {
    CScannedOptions scanned;
    if (int status = 0; !ScanCommandLine(kInspectCommand, argc, argv, scanned, status)) {
        return status;
    }
    CInspectOptions options;
    options.bFrames = scanned.Has(kFrames);
    options.nPack = PackLimit(scanned, kPack);
    options.strFile = scanned.Operand();
    if (scanned.Has(kWindow)) {
        // The result can be dropped: CheckWindow, the check of this option, applies the same
        // ParseWindow to the value.
        ParseWindow(scanned.Value(kWindow), options.dwAreaStart, options.dwAreaEnd);
    }

    // "-" and a pipe's path: the stream read whole into a private file first.
    CImageInput input;
    std::string problem;
    if (!input.Prepare(options.strFile, problem)) {
        PrintResultText(IDS_FILE_OPEN_ERROR);
        std::fprintf(stderr, "corvanel inspect: %s\n", TerminalText(problem).c_str());
        return kExitFileOpen;
    }
    // From here on messages say "<stdin>" instead of "-"; the file is opened through ReaderPath,
    // not by this name.
    options.strFile = input.Name();
    CImageReader reader(options.dwAreaStart, options.dwAreaEnd);
    if (!reader.Open(input.ReaderPath())) {
        // Saved at once, since the printing that follows may change errno before ImageOpenProblem
        // gets it.
        const int error = errno;
        PrintResultText(IDS_FILE_OPEN_ERROR);
        std::fprintf(stderr, "corvanel inspect: cannot open '%s': %s\n",
                     TerminalText(options.strFile).c_str(),
                     TerminalText(ImageOpenProblem(input.ReaderPath(), error)).c_str());
        return kExitFileOpen;
    }

    // The whole file is judged before anything is printed, so a failing image prints no frames.
    int result = reader.CheckImage();
    // Built even without --pack, then with the default limit, so that PrintSummary can be given a
    // limit either way; it is walked only when packing was asked for.
    CPackedBlocks packed(reader, options.nPack != 0 ? options.nPack : kDefaultPackLimit);
    // With --pack the printed frames are the packed ones, the same that the packed count
    // describes.
    IBlockSource& blocks = options.nPack != 0 ? static_cast<IBlockSource&>(packed) : reader;
    // The counting walks must print nothing: an error that shows up in one of them still comes
    // before the first frame.
    CInspectOptions counting = options;
    counting.bFrames = false;
    CImageSummary summary;
    if (result == kResultOk) {
        result = WalkBlocks(reader, counting, summary);
    }
    CImageSummary packedSummary;
    if (result == kResultOk && options.nPack != 0) {
        // The first walk has read to the end, so without this the packed walk would not start at
        // the first block.
        packed.Rewind();
        result = WalkBlocks(packed, counting, packedSummary);
    }
    if (result == kResultOk && options.bFrames) {
        blocks.Rewind();
        // The totals are known by now; this walk is made for its printing alone.
        CImageSummary ignored;
        result = WalkBlocks(blocks, options, ignored);
    }

    if (!options.bFrames) {
        PrintSummary(reader, options, result, summary, packedSummary, packed.GetLimit());
    }
    // Checked after the frame walk too: it stops early but the buffer may still hold frames.
    const bool written = OutputWritten("corvanel inspect");
    // The image's verdict goes before lost output: a refused image keeps its own exit status, and
    // kExitOutput replaces only a 0.
    if (result != kResultOk) {
        // The log line as the window shows it, then where and why, as compilers say it.
        PrintResultText(ResultStringId(result));
        PrintImageNotes(options.strFile, RefusalNote(reader.GetRefusal(), reader.GetSize()), {});
        // Refusals are negative codes whose positive value is the exit status: -10, a size error,
        // ends as 10.
        return -result;
    }
    PrintImageNotes(options.strFile, {}, reader.GetWarning());
    return written ? 0 : kExitOutput;
}
