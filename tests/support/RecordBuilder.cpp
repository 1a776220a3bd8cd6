#include "tests/support/RecordBuilder.h"

#include "tests/support/TestSupport.h"

namespace corvanel::test {

namespace {

// Bytes as contiguous upper-case hex: "0F09FF".
std::string Hex(const std::vector<std::uint8_t>& bytes) {
    std::string text = HexBytes(bytes);
    std::erase(text, ' ');
    return text;
}

std::size_t SRecordAddressBytes(int type) {
    switch (type) {
        case 2:
        case 6:
        case 8:
            return 3;
        case 3:
        case 7:
            return 4;
        default:
            return 2;
    }
}

}  // namespace

std::string IntelHexLine(std::uint8_t type, std::uint16_t address,
                         const std::vector<std::uint8_t>& data) {
    // Room for the whole record first: growing a four-byte vector by `insert` makes GCC 12 at
    // -O3 see a copy past its end (a false -Warray-bounds) and fail the Release build.
    std::vector<std::uint8_t> bytes;
    bytes.reserve(4 + data.size() + 1);
    bytes.push_back(static_cast<std::uint8_t>(data.size()));
    bytes.push_back(static_cast<std::uint8_t>(address >> 8));
    bytes.push_back(static_cast<std::uint8_t>(address));
    bytes.push_back(type);
    bytes.insert(bytes.end(), data.begin(), data.end());
    unsigned sum = 0;
    for (const std::uint8_t b : bytes) {
        sum += b;
    }
    bytes.push_back(static_cast<std::uint8_t>(0x100u - (sum & 0xFFu)));
    return ":" + Hex(bytes);
}

std::string IntelHexData(std::uint16_t address, const std::vector<std::uint8_t>& data) {
    return IntelHexLine(0x00, address, data);
}

std::string IntelHexBase(std::uint8_t type, std::uint16_t base) {
    return IntelHexLine(type, 0,
                        {static_cast<std::uint8_t>(base >> 8), static_cast<std::uint8_t>(base)});
}

std::string IntelHexEnd() {
    return IntelHexLine(0x01, 0, {});
}

std::string SRecordLine(int type, std::uint32_t address, const std::vector<std::uint8_t>& data) {
    const std::size_t addressBytes = SRecordAddressBytes(type);
    std::vector<std::uint8_t> bytes = {static_cast<std::uint8_t>(addressBytes + data.size() + 1)};
    for (std::size_t i = addressBytes; i-- > 0;) {
        bytes.push_back(static_cast<std::uint8_t>(address >> (8 * i)));
    }
    bytes.insert(bytes.end(), data.begin(), data.end());
    unsigned sum = 0;
    for (const std::uint8_t b : bytes) {
        sum += b;
    }
    bytes.push_back(static_cast<std::uint8_t>(0xFFu - (sum & 0xFFu)));
    return "S" + std::to_string(type) + Hex(bytes);
}

std::vector<std::uint8_t> CountingBytes(std::size_t count, std::uint8_t first) {
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<std::uint8_t>(first + i);
    }
    return bytes;
}

std::string JoinLines(const std::vector<std::string>& lines, const std::string& lineEnd) {
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += lineEnd;
    }
    return text;
}

}  // namespace corvanel::test
