#include "writer/Frame.h"

#include <cstring>

std::uint8_t CheckSum(const std::uint8_t* data, std::size_t length) {
    unsigned sum = 0;
    for (std::size_t i = 0; i < length; ++i) {
        sum += data[i];
    }
    return static_cast<std::uint8_t>(0xFFu - (sum & 0xFFu));
}

std::uint32_t SwapDword(std::uint32_t value) {
    return ((value & 0x000000FFu) << 24) | ((value & 0x0000FF00u) << 8) |
           ((value & 0x00FF0000u) >> 8) | ((value & 0xFF000000u) >> 24);
}

namespace {
void PutBigEndian(std::uint8_t* out, std::uint32_t value) {
    out[0] = static_cast<std::uint8_t>(value >> 24);
    out[1] = static_cast<std::uint8_t>(value >> 16);
    out[2] = static_cast<std::uint8_t>(value >> 8);
    out[3] = static_cast<std::uint8_t>(value);
}
}  // namespace

void MakeRecordStart(std::uint8_t* frame, std::uint32_t areaStart, std::uint32_t areaEnd) {
    std::memset(frame, 0, kStartFrameLength);
    frame[0] = kCmdStart;
    frame[1] = 0x0C;
    PutBigEndian(frame + 4, areaStart);
    PutBigEndian(frame + 8, areaEnd);
    frame[13] = CheckSum(frame + 1, frame[1]);
}

void MakeRecordEnd(std::uint8_t* frame) {
    frame[0] = kCmdEnd;
    frame[1] = 0x02;
    frame[2] = 0x00;
    frame[3] = CheckSum(frame + 1, frame[1]);
}

std::size_t MakeRecordData(std::uint8_t* frame, std::uint32_t address, const std::uint8_t* data,
                           std::size_t length) {
    frame[0] = kCmdData;
    frame[1] = static_cast<std::uint8_t>(length + 5);
    PutBigEndian(frame + 2, address);
    if (length > 0) {
        std::memcpy(frame + 6, data, length);
    }
    frame[length + 6] = CheckSum(frame + 1, frame[1]);
    return length + 7;
}
