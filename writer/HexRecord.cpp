#include "writer/HexRecord.h"

#include "app/CommonProc.h"

void HexToBytes(std::string_view text, std::uint8_t* out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        char pair[3] = {'\0', '\0', '\0'};
        const std::size_t at = 2 * i;
        for (std::size_t k = 0; k < 2 && at + k < text.size(); ++k) {
            pair[k] = text[at + k];
        }
        out[i] = static_cast<std::uint8_t>(CCommonProc::HexToInt(pair));
    }
}

std::uint32_t HexToBigEndian(std::string_view text, std::size_t count) {
    std::uint8_t bytes[4] = {};
    if (count > 4) {
        count = 4;
    }
    HexToBytes(text, bytes, count);
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        value = (value << 8) | bytes[i];
    }
    return value;
}

namespace {

int HexDigit(char c) {
    return CCommonProc::HexDigitValue(c);
}

// Strict: both characters must be hex digits.
bool DecodePair(std::string_view text, std::size_t at, std::uint8_t& value) {
    const int high = HexDigit(text[at]);
    const int low = HexDigit(text[at + 1]);
    if ((high | low) < 0) {
        return false;
    }
    value = static_cast<std::uint8_t>(high * 16 + low);
    return true;
}

std::string_view TrimTrailingBlanks(std::string_view line) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) {
        line.remove_suffix(1);
    }
    return line;
}

// Decodes `count` pairs from `at` on, adding each byte to `sum`.
bool DecodeBytes(std::string_view text, std::size_t at, std::uint8_t* out, std::size_t count,
                 unsigned& sum) {
    for (std::size_t i = 0; i < count; ++i) {
        if (!DecodePair(text, at + 2 * i, out[i])) {
            return false;
        }
        sum += out[i];
    }
    return true;
}

// Address bytes of each S-record type; 0 for S4, which has no defined layout.
constexpr std::size_t kSRecordAddressBytes[10] = {2, 2, 3, 4, 0, 2, 3, 4, 3, 2};

}  // namespace

bool ParseIntelHexRecord(std::string_view line, CHexRecord& record) {
    line = TrimTrailingBlanks(line);
    // ":" count(2) address(4) type(2) checksum(2) is the shortest record.
    if (line.size() < 11 || line[0] != ':' || !DecodePair(line, 1, record.byCount)) {
        return false;
    }
    const std::size_t count = record.byCount;
    if (line.size() != 11 + 2 * count) {
        return false;
    }
    std::uint8_t head[3] = {};
    std::uint8_t checksum = 0;
    unsigned sum = record.byCount;
    if (!DecodeBytes(line, 3, head, 3, sum) ||
        !DecodeBytes(line, 9, record.byData.data(), count, sum) ||
        !DecodePair(line, 9 + 2 * count, checksum)) {
        return false;
    }
    if (static_cast<std::uint8_t>(sum + checksum) != 0) {
        return false;
    }
    record.dwAddress = static_cast<std::uint32_t>(head[0]) << 8 | head[1];
    record.byType = head[2];
    record.nDataLength = count;
    return true;
}

bool ParseSRecord(std::string_view line, CHexRecord& record) {
    line = TrimTrailingBlanks(line);
    // "S" type count(2) and at least a checksum.
    if (line.size() < 6 || line[0] != 'S' || line[1] < '0' || line[1] > '9' ||
        !DecodePair(line, 2, record.byCount)) {
        return false;
    }
    const std::uint8_t type = static_cast<std::uint8_t>(line[1] - '0');
    const std::size_t addressBytes = kSRecordAddressBytes[type];
    const std::size_t count = record.byCount;
    if (addressBytes == 0 || count < addressBytes + 1 || line.size() != 4 + 2 * count) {
        return false;
    }
    const std::size_t dataLength = count - addressBytes - 1;
    std::uint8_t address[4] = {};
    std::uint8_t checksum = 0;
    unsigned sum = record.byCount;
    if (!DecodeBytes(line, 4, address, addressBytes, sum) ||
        !DecodeBytes(line, 4 + 2 * addressBytes, record.byData.data(), dataLength, sum) ||
        !DecodePair(line, 4 + 2 * (count - 1), checksum)) {
        return false;
    }
    if (static_cast<std::uint8_t>(sum + checksum) != 0xFF) {
        return false;
    }
    record.dwAddress = 0;
    for (std::size_t i = 0; i < addressBytes; ++i) {
        record.dwAddress = (record.dwAddress << 8) | address[i];
    }
    record.byType = type;
    record.nDataLength = dataLength;
    return true;
}
