/*
 * Builds the request frames that the tests send, using the functions of the writer itself, so
 * tests and writer cannot differ on the format. A write is a start frame, data frames and an end
 * frame.
 */
#pragma once

#include <cstdint>
#include <vector>

#include "sim/SimTypes.h"
#include "writer/Frame.h"

// Frames as the writer builds them, for feeding the controller model.
namespace simtest {

inline std::vector<std::uint8_t> StartFrame(std::uint32_t start, std::uint32_t end) {
    std::vector<std::uint8_t> frame(kStartFrameLength);
    MakeRecordStart(frame.data(), start, end);
    return frame;
}

inline std::vector<std::uint8_t> DataFrame(std::uint32_t address,
                                           const std::vector<std::uint8_t>& data) {
    // Starts at the largest size and is then cut to the length MakeRecordData returns; `data` must
    // fit one frame.
    std::vector<std::uint8_t> frame(kMaxFrame);
    frame.resize(MakeRecordData(frame.data(), address, data.data(), data.size()));
    return frame;
}

inline std::vector<std::uint8_t> EndFrame() {
    std::vector<std::uint8_t> frame(kEndFrameLength);
    MakeRecordEnd(frame.data());
    return frame;
}

inline std::vector<std::uint8_t> Concat(std::initializer_list<std::vector<std::uint8_t>> parts) {
    std::vector<std::uint8_t> all;
    for (const auto& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// Both ends belong to the window, so it spans 0x7E000 bytes.
inline constexpr std::uint32_t kWindowStart = 0xFFF80000u;
inline constexpr std::uint32_t kWindowEnd = 0xFFFFDFFFu;

}  // namespace simtest
