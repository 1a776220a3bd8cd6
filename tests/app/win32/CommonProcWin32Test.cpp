// The program's folder as Windows tells it: the long form, and the short form the dialog keeps.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/CommonProc.h"
#include "app/PlatformFile.h"

namespace {

TEST(GetModuleDirectory, ShortFormNamesTheSameFolderAsTheLongForm) {
    const std::string longForm = CCommonProc::GetModuleDirectory();
    ASSERT_FALSE(longForm.empty());
    EXPECT_EQ(longForm.back(), '\\');
    EXPECT_TRUE(std::filesystem::exists(PathFromUtf8(longForm) / "test_app.exe")) << longForm;

    char out[kMaxPath] = "garbage";
    CCommonProc::GetModuleDirectory(out, 1);
    const std::string shortForm = out;
    ASSERT_FALSE(shortForm.empty());
    EXPECT_EQ(shortForm.back(), '\\');
    // (The C run time looks at no folder whose name ends in a separator: a file in it.)
    EXPECT_TRUE(std::filesystem::equivalent(PathFromUtf8(shortForm + "test_app.exe"),
                                            PathFromUtf8(longForm + "test_app.exe")))
        << shortForm << " / " << longForm;

    CCommonProc::GetModuleDirectory(out, 0);
    EXPECT_EQ(std::string(out), longForm);
}

}  // namespace
