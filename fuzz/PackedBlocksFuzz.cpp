// libFuzzer target for packing: any bytes as an image file, read once as the reader hands its
// blocks out and once packed, in three write windows. Both must send the same bytes to the
// same addresses in the same order and end alike; no packed block holds more than 57 bytes.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "writer/ImageReader.h"
#include "writer/PackedBlocks.h"
#include "writer/Results.h"

namespace {

using fuzz::CWindow;
using fuzz::kWindows;
using fuzz::Require;

struct CSent {
    std::vector<std::pair<std::uint32_t, std::uint8_t>> bytes;
    int nEnd = kNextEnd;
};

CSent Send(IBlockSource& source, bool packed, std::size_t size) {
    CSent sent;
    CBlock block;
    std::size_t blocks = 0;
    while ((sent.nEnd = source.GetNextBlock(block)) == kNextBlock) {
        Require(++blocks <= 5 * (size + 2), "a pass ends");
        Require(!packed || block.nLength <= kPackedBlockData, "a packed block holds at most 57");
        for (std::size_t i = 0; i < block.nLength; ++i) {
            sent.bytes.emplace_back(block.dwAddress + static_cast<std::uint32_t>(i),
                                    block.byData[i]);
        }
    }
    return sent;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzz::InputAsFile(data, size);

    for (const CWindow& window : kWindows) {
        CImageReader plain(window.dwStart, window.dwEnd);
        CImageReader reader(window.dwStart, window.dwEnd);
        Require(plain.Open(path) && reader.Open(path), "open");
        CPackedBlocks packed(reader);
        const CSent unpacked = Send(plain, false, size);
        const CSent sent = Send(packed, true, size);
        Require(sent.bytes == unpacked.bytes, "the same bytes to the same addresses, in order");
        Require(sent.nEnd == unpacked.nEnd, "the same end or stop");
        packed.Rewind();
        Require(Send(packed, true, size).bytes == sent.bytes, "a second packed pass is the same");
    }
    return 0;
}
