// libFuzzer target for the firmware image reader: any bytes as an image file, read through
// CheckImage and the main pass in three write windows, with the reader's promises checked
// (among them: an accepted image never gives an address two different values).

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>

#include "fuzz/FuzzSupport.h"
#include "writer/ImageReader.h"
#include "writer/Results.h"

namespace {

using fuzz::CWindow;
using fuzz::kWindows;
using fuzz::Require;

// FNV-1a over the blocks, to compare two passes.
std::uint64_t Mix(std::uint64_t hash, const CBlock& block) {
    auto add = [&hash](std::uint8_t b) { hash = (hash ^ b) * 1099511628211ull; };
    for (int shift = 24; shift >= 0; shift -= 8) {
        add(static_cast<std::uint8_t>(block.dwAddress >> shift));
    }
    add(static_cast<std::uint8_t>(block.nLength));
    for (std::size_t i = 0; i < block.nLength; ++i) {
        add(block.byData[i]);
    }
    return hash;
}

// One main pass to its end; returns the hash of its blocks.
std::uint64_t MainPass(CImageReader& reader, const CWindow& window, std::size_t size) {
    const bool intelHex = reader.GetFormat() == EImageFormat::IntelHex;
    std::uint64_t hash = 14695981039346656037ull;
    std::uint64_t position = 0;
    std::size_t dataBytes = 0;
    std::size_t blocks = 0;
    std::unordered_map<std::uint32_t, std::uint8_t> given;
    CBlock block;
    int result = kNextBlock;
    while ((result = reader.GetNextBlock(block)) == kNextBlock) {
        Require(++blocks <= 5 * (size + 2), "a pass ends");
        Require(block.nLength <= kMaxBlockData, "a block fits a data frame");
        Require(!intelHex || block.nLength <= 57, "an Intel HEX block holds at most 57 bytes");
        Require(block.dwAddress >= window.dwStart && block.dwAddress <= window.dwEnd,
                "a block starts inside the window");
        Require(block.dwAddress < 0xFFFFFF80u, "nothing is sent to the vector area");
        if (block.nLength > 0) {
            const std::uint32_t last =
                block.dwAddress + static_cast<std::uint32_t>(block.nLength - 1);
            Require(last >= block.dwAddress && last <= window.dwEnd,
                    "a block ends inside the window");
        }
        // A file that gives an address two different values is refused; repeats agree.
        for (std::size_t i = 0; i < block.nLength; ++i) {
            const auto [at, added] =
                given.emplace(block.dwAddress + static_cast<std::uint32_t>(i), block.byData[i]);
            Require(added || at->second == block.byData[i], "no address is given two values");
        }
        // Every data byte is written as two hex digits and handed out at most once.
        dataBytes += block.nLength;
        Require(dataBytes * 2 <= size, "no byte is handed out twice");
        Require(reader.GetPosition() >= position && reader.GetPosition() <= size,
                "the position only moves forward, within the file");
        position = reader.GetPosition();
        hash = Mix(hash, block);
    }
    Require(result == kNextEnd, "a checked image is read to its end without a stop");
    Require(reader.GetPosition() == size, "the end comes at the end of the file");
    Require(!reader.HasWaitingChunks(), "no chunks wait after the end");
    return hash;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzz::InputAsFile(data, size);

    for (const CWindow& window : kWindows) {
        CImageReader reader(window.dwStart, window.dwEnd);
        Require(reader.Open(path), "open");
        Require(reader.GetSize() == size, "size");
        const int check = reader.CheckImage();
        Require(check == kResultOk || check == kResultFormatError || check == kResultSizeError ||
                    check == kResultOutsideArea,
                "CheckImage gives 0, -4, -10 or -13");
        if (check != kResultOk) {
            CBlock block;
            Require(reader.GetNextBlock(block) == check, "a refused image hands out nothing");
            continue;
        }
        Require(reader.GetPosition() == 0, "a checked image starts at the start");
        const std::uint64_t first = MainPass(reader, window, size);
        reader.Rewind();
        Require(MainPass(reader, window, size) == first, "a second pass gives the same blocks");
    }
    return 0;
}
