// The program's folder as Linux tells it.
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "app/CommonProc.h"

namespace {

TEST(GetModuleDirectory, IsTheTestProgramsDirectoryWithTrailingSlash) {
    char out[kMaxPath] = "garbage";
    CCommonProc::GetModuleDirectory(out, 1);
    char exe[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
    std::string expected(exe);
    expected.erase(expected.rfind('/') + 1);
    EXPECT_EQ(std::string(out), expected);
    EXPECT_EQ(CCommonProc::GetModuleDirectory(), expected);
    EXPECT_EQ(expected.back(), '/');
}

}  // namespace
