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

// The failure path. Parsing runs first without a fault to fill (kWhy false: every Fail is a
// plain "no record" and the hot path stays as lean as a bare parser); only a line that failed
// is parsed again with kWhy true to find out why.
template <bool kWhy>
bool Fail(CRecordFault* pFault, ERecordFault kind, unsigned found = 0, unsigned needed = 0) {
    if constexpr (kWhy) {
        *pFault = CRecordFault{kind, 0, found, needed};
    }
    return false;
}

template <bool kWhy>
bool FailDigit(CRecordFault* pFault, std::size_t index) {
    if constexpr (kWhy) {
        *pFault = CRecordFault{ERecordFault::BadDigit, index + 1, 0, 0};
    }
    return false;
}

// A line of the wrong length often holds a stray character (a lone CR, a Ctrl-Z, a blank):
// that is the better thing to name, so it is looked for first.
template <bool kWhy>
bool FailShape(CRecordFault* pFault, std::string_view line, std::size_t from, ERecordFault kind,
               unsigned found, unsigned needed) {
    if constexpr (kWhy) {
        for (std::size_t i = from; i < line.size(); ++i) {
            if (HexDigit(line[i]) < 0) {
                return FailDigit<kWhy>(pFault, i);
            }
        }
    }
    return Fail<kWhy>(pFault, kind, found, needed);
}

// The pair at `at` failed to decode: names its first bad character.
template <bool kWhy>
bool FailPair(CRecordFault* pFault, std::string_view line, std::size_t at) {
    return FailDigit<kWhy>(pFault, HexDigit(line[at]) < 0 ? at : at + 1);
}

// Decodes `count` pairs from `at` on, adding each byte to `sum`; on a bad pair names it.
template <bool kWhy>
bool DecodeBytes(std::string_view text, std::size_t at, std::uint8_t* out, std::size_t count,
                 unsigned& sum, CRecordFault* pFault) {
    for (std::size_t i = 0; i < count; ++i) {
        if (!DecodePair(text, at + 2 * i, out[i])) {
            return FailPair<kWhy>(pFault, text, at + 2 * i);
        }
        sum += out[i];
    }
    return true;
}

// Address bytes of each S-record type; 0 for S4, which has no defined layout.
constexpr std::size_t kSRecordAddressBytes[10] = {2, 2, 3, 4, 0, 2, 3, 4, 3, 2};

template <bool kWhy>
bool ParseIntelHex(std::string_view line, CHexRecord& record, CRecordFault* pFault) {
    line = TrimTrailingBlanks(line);
    if (line.empty() || line[0] != ':') {
        return Fail<kWhy>(pFault, ERecordFault::NoMark);
    }
    // ":" count(2) address(4) type(2) checksum(2) is the shortest record.
    const auto size = static_cast<unsigned>(line.size());
    if (line.size() < 11) {
        return FailShape<kWhy>(pFault, line, 1, ERecordFault::TooShort, size, 11);
    }
    if (!DecodePair(line, 1, record.byCount)) {
        return FailPair<kWhy>(pFault, line, 1);
    }
    const std::size_t count = record.byCount;
    if (line.size() != 11 + 2 * count) {
        return FailShape<kWhy>(pFault, line, 1, ERecordFault::BadLength, size,
                               static_cast<unsigned>(11 + 2 * count));
    }
    std::uint8_t head[3] = {};
    std::uint8_t checksum = 0;
    unsigned sum = record.byCount;
    if (!DecodeBytes<kWhy>(line, 3, head, 3, sum, pFault) ||
        !DecodeBytes<kWhy>(line, 9, record.byData.data(), count, sum, pFault)) {
        return false;
    }
    if (!DecodePair(line, 9 + 2 * count, checksum)) {
        return FailPair<kWhy>(pFault, line, 9 + 2 * count);
    }
    if (static_cast<std::uint8_t>(sum + checksum) != 0) {
        return Fail<kWhy>(pFault, ERecordFault::Checksum, checksum,
                          static_cast<std::uint8_t>(0x100u - (sum & 0xFFu)));
    }
    record.dwAddress = static_cast<std::uint32_t>(head[0]) << 8 | head[1];
    record.byType = head[2];
    record.nDataLength = count;
    return true;
}

template <bool kWhy>
bool ParseS(std::string_view line, CHexRecord& record, CRecordFault* pFault) {
    line = TrimTrailingBlanks(line);
    if (line.empty() || line[0] != 'S') {
        return Fail<kWhy>(pFault, ERecordFault::NoMark);
    }
    if (line.size() < 2 || line[1] < '0' || line[1] > '9') {
        return Fail<kWhy>(pFault, ERecordFault::UnknownType);
    }
    // "S" type count(2) and at least a checksum.
    const auto size = static_cast<unsigned>(line.size());
    if (line.size() < 6) {
        return FailShape<kWhy>(pFault, line, 2, ERecordFault::TooShort, size, 6);
    }
    if (!DecodePair(line, 2, record.byCount)) {
        return FailPair<kWhy>(pFault, line, 2);
    }
    const std::uint8_t type = static_cast<std::uint8_t>(line[1] - '0');
    const std::size_t addressBytes = kSRecordAddressBytes[type];
    const std::size_t count = record.byCount;
    if (addressBytes == 0) {
        return Fail<kWhy>(pFault, ERecordFault::UnknownType);
    }
    if (count < addressBytes + 1) {
        return Fail<kWhy>(pFault, ERecordFault::CountTooSmall, static_cast<unsigned>(count),
                          static_cast<unsigned>(addressBytes + 1));
    }
    if (line.size() != 4 + 2 * count) {
        return FailShape<kWhy>(pFault, line, 2, ERecordFault::BadLength, size,
                               static_cast<unsigned>(4 + 2 * count));
    }
    const std::size_t dataLength = count - addressBytes - 1;
    std::uint8_t address[4] = {};
    std::uint8_t checksum = 0;
    unsigned sum = record.byCount;
    if (!DecodeBytes<kWhy>(line, 4, address, addressBytes, sum, pFault) ||
        !DecodeBytes<kWhy>(line, 4 + 2 * addressBytes, record.byData.data(), dataLength, sum,
                           pFault)) {
        return false;
    }
    if (!DecodePair(line, 4 + 2 * (count - 1), checksum)) {
        return FailPair<kWhy>(pFault, line, 4 + 2 * (count - 1));
    }
    if (static_cast<std::uint8_t>(sum + checksum) != 0xFF) {
        return Fail<kWhy>(pFault, ERecordFault::Checksum, checksum,
                          static_cast<std::uint8_t>(0xFFu - (sum & 0xFFu)));
    }
    record.dwAddress = 0;
    for (std::size_t i = 0; i < addressBytes; ++i) {
        record.dwAddress = (record.dwAddress << 8) | address[i];
    }
    record.byType = type;
    record.nDataLength = dataLength;
    return true;
}

}  // namespace

bool ParseIntelHexRecord(std::string_view line, CHexRecord& record, CRecordFault* pFault) {
    if (ParseIntelHex<false>(line, record, nullptr)) {
        return true;
    }
    if (pFault != nullptr) {
        ParseIntelHex<true>(line, record, pFault);
    }
    return false;
}

bool ParseSRecord(std::string_view line, CHexRecord& record, CRecordFault* pFault) {
    if (ParseS<false>(line, record, nullptr)) {
        return true;
    }
    if (pFault != nullptr) {
        ParseS<true>(line, record, pFault);
    }
    return false;
}
