#include "sim/FlashModel.h"

#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

namespace {

using corvanel::test::CTempDir;
using corvanel::test::ReadFile;

TEST(FlashModel, ProgrammingClearsBitsOnly) {
    CFlashModel flash;
    ASSERT_TRUE(flash.Erase(0xFFF80000u, 0xFFF800FFu));
    const std::uint8_t first[] = {0xF0, 0x0F};
    EXPECT_EQ(flash.Program(0xFFF80000u, first, 2), 0u);
    EXPECT_EQ(flash.Program(0xFFF80000u, first, 2), 0u);  // same data again: no harm
    const std::uint8_t second[] = {0x3C, 0x0F};
    EXPECT_EQ(flash.Program(0xFFF80000u, second, 2), 1u);
    EXPECT_EQ(flash.Read(0xFFF80000u, 0xFFF80001u), (std::vector<std::uint8_t>{0x30, 0x0F}));
}

TEST(FlashModel, WindowLimits) {
    CFlashModel flash;
    EXPECT_FALSE(flash.InWindow(0xFFF80000u, 1));
    ASSERT_TRUE(flash.Erase(0xFFFFFF00u, 0xFFFFFFFFu));
    EXPECT_TRUE(flash.InWindow(0xFFFFFF00u, 256));
    EXPECT_FALSE(flash.InWindow(0xFFFFFF00u, 257));
    EXPECT_TRUE(flash.InWindow(0xFFFFFFFFu, 1));
    EXPECT_FALSE(flash.InWindow(0xFFFFFFFFu, 2));  // would wrap past the top
    EXPECT_FALSE(flash.InWindow(0xFFFFFEFFu, 1));
    EXPECT_FALSE(flash.Erase(0xFFF7FFFFu, 0xFFF80000u));
    EXPECT_FALSE(flash.Erase(0xFFFFFFFFu, 0xFFFFFFFEu));
    EXPECT_TRUE(flash.Read(0x00000000u, 0x10u).empty());
}

TEST(FlashModel, DumpsTheWindowOrTheWholeFlash) {
    CTempDir dir;
    CFlashModel flash;
    std::string error;
    EXPECT_FALSE(flash.Dump(dir.Path() / "none.bin", false, &error));
    EXPECT_FALSE(error.empty());

    ASSERT_TRUE(flash.Erase(0xFFF80010u, 0xFFF80013u));
    const std::uint8_t data[] = {1, 2, 3};
    flash.Program(0xFFF80010u, data, 3);
    ASSERT_TRUE(flash.Dump(dir.Path() / "window.bin", false, &error)) << error;
    EXPECT_EQ(ReadFile(dir.Path() / "window.bin"), std::string("\x01\x02\x03\xFF", 4));

    ASSERT_TRUE(flash.Dump(dir.Path() / "whole.bin", true, &error)) << error;
    const std::string whole = ReadFile(dir.Path() / "whole.bin");
    ASSERT_EQ(whole.size(), CFlashModel::kSize);
    EXPECT_EQ(whole.substr(0x0F, 5), std::string("\xFF\x01\x02\x03\xFF", 5));

    EXPECT_FALSE(flash.Dump(dir.Path() / "missing" / "x.bin", false, &error));
}

}  // namespace
