#include "writer/Frame.h"

#include <gtest/gtest.h>

#include <array>

#include "tests/support/TestSupport.h"

namespace {

using corvanel::test::HexBytes;

TEST(Frame, StartFrameForTheWriteWindow) {
    std::array<std::uint8_t, kStartFrameLength> frame{};
    frame.fill(0xAA);
    MakeRecordStart(frame.data(), 0xFFF80000u, 0xFFFFDFFFu);
    EXPECT_EQ(HexBytes(frame.data(), frame.size()), "00 0C 00 00 FF F8 00 00 FF FF DF FF 00 20");
}

TEST(Frame, EndFrameIsFixed) {
    std::array<std::uint8_t, kEndFrameLength> frame{};
    MakeRecordEnd(frame.data());
    EXPECT_EQ(HexBytes(frame.data(), frame.size()), "F0 02 00 FD");
}

TEST(Frame, DataFrames) {
    std::array<std::uint8_t, kMaxFrame> frame{};
    const std::uint8_t four[] = {1, 2, 3, 4};
    EXPECT_EQ(MakeRecordData(frame.data(), 0xFFF80000u, four, 4), 11u);
    EXPECT_EQ(HexBytes(frame.data(), 11), "0F 09 FF F8 00 00 01 02 03 04 F5");

    const std::uint8_t eight[] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(MakeRecordData(frame.data(), 0xFFF80000u, eight, 8), 15u);
    EXPECT_EQ(HexBytes(frame.data(), 15), "0F 0D FF F8 00 00 01 02 03 04 05 06 07 08 D7");
}

TEST(Frame, LargestDataFrameKeepsItsChecksumInTheCountRange) {
    std::array<std::uint8_t, kMaxBlockData> data{};
    data.fill(0xFF);
    std::array<std::uint8_t, kMaxFrame> frame{};
    const std::size_t length = MakeRecordData(frame.data(), 0x12345678u, data.data(), data.size());
    ASSERT_EQ(length, kMaxFrame);
    EXPECT_EQ(frame[1], 255);
    EXPECT_EQ(frame[length - 1], CheckSum(frame.data() + 1, frame[1]));
}

TEST(Frame, CheckSumOfNothingIsFF) {
    EXPECT_EQ(CheckSum(nullptr, 0), 0xFF);
}

TEST(Frame, CheckSumWrapsModulo256) {
    const std::uint8_t bytes[] = {0x80, 0x80, 0x01};
    EXPECT_EQ(CheckSum(bytes, 3), 0xFE);
}

TEST(Frame, SwapDwordReversesBytes) {
    EXPECT_EQ(SwapDword(0x12345678u), 0x78563412u);
    EXPECT_EQ(SwapDword(SwapDword(0xFFF80000u)), 0xFFF80000u);
}

}  // namespace
