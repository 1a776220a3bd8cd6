#include "tests/writer/ReaderTestUtil.h"

#include <cstdio>

#include "tests/support/RecordBuilder.h"
#include "tests/support/TestSupport.h"

namespace corvanel::test {

std::string D(std::uint16_t address, std::size_t length, std::uint8_t first) {
    return IntelHexData(address, CountingBytes(length, first));
}
std::string Ext(std::uint16_t base) {
    return IntelHexBase(0x04, base);
}
std::string S(int type, std::uint32_t address, std::size_t length, std::uint8_t first) {
    return SRecordLine(type, address, CountingBytes(length, first));
}

namespace {

std::string AddressText(std::uint32_t address) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(address));
    return text;
}

}  // namespace

std::string BlockText(const CBlock& block) {
    return AddressText(block.dwAddress) + ": " + HexBytes(block.byData.data(), block.nLength);
}

std::string Blk(std::uint32_t address, std::size_t length, std::uint8_t first) {
    return AddressText(address) + ": " + HexBytes(CountingBytes(length, first));
}

std::string EndText(int result) {
    return result == kNextEnd ? "END" : "STOP " + std::to_string(result);
}

std::vector<std::string> Drain(const std::function<int(CBlock&)>& next, std::size_t limit) {
    std::vector<std::string> out;
    CBlock block;
    for (std::size_t i = 0; i < limit; ++i) {
        const int result = next(block);
        if (result != kNextBlock) {
            out.push_back(EndText(result));
            return out;
        }
        out.push_back(BlockText(block));
    }
    out.push_back("NO END");
    return out;
}

}  // namespace corvanel::test
