// libFuzzer target for packing: any bytes as an image file, read once as the reader hands its
// blocks out and once packed, in three write windows and two limits (57, and one taken from
// the input). Both must send the same bytes to the same addresses in the same order and end
// alike; packing never sends more frames, and a packed block longer than the limit is one the
// reader handed out, unchanged.

#include <algorithm>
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
    std::vector<std::pair<std::uint32_t, std::size_t>> blocks;  // address and length
    int nEnd = kNextEnd;
};

CSent Send(IBlockSource& source, std::size_t size) {
    CSent sent;
    CBlock block;
    while ((sent.nEnd = source.GetNextBlock(block)) == kNextBlock) {
        Require(sent.blocks.size() < 5 * (size + 2), "a pass ends");
        sent.blocks.emplace_back(block.dwAddress, block.nLength);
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
    // 1 to 250: the first byte chooses, so the fuzzer can steer it.
    const std::size_t limits[] = {kPackedBlockData, size > 0 ? 1u + data[0] % kMaxBlockData : 1u};

    for (const CWindow& window : kWindows) {
        CImageReader plain(window.dwStart, window.dwEnd);
        Require(plain.Open(path), "open");
        const CSent unpacked = Send(plain, size);
        for (const std::size_t limit : limits) {
            CImageReader reader(window.dwStart, window.dwEnd);
            Require(reader.Open(path), "open");
            CPackedBlocks packed(reader, limit);
            const CSent sent = Send(packed, size);
            Require(sent.bytes == unpacked.bytes, "the same bytes to the same addresses, in order");
            Require(sent.nEnd == unpacked.nEnd, "the same end or stop");
            Require(sent.blocks.size() <= unpacked.blocks.size(),
                    "packing never sends more frames");
            for (const auto& [address, length] : sent.blocks) {
                Require(length <= limit ||
                            std::find(unpacked.blocks.begin(), unpacked.blocks.end(),
                                      std::make_pair(address, length)) != unpacked.blocks.end(),
                        "a block longer than the limit goes out whole, as the reader gave it");
            }
            packed.Rewind();
            Require(Send(packed, size).bytes == sent.bytes, "a second packed pass is the same");
        }
    }
    return 0;
}
