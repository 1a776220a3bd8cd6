// The file layer's POSIX cases: permissions and links.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "app/PlatformFile.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using corvanel::test::CTempDir;

TEST(CanCreateFileIn, AFolderWithoutWritePermissionTakesNoFile) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root writes into any folder";
    }
    CTempDir dir;
    const fs::path folder = dir.Path() / "program";
    fs::create_directory(folder);
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    EXPECT_FALSE(CanCreateFileIn(folder));
    ::chmod(folder.c_str(), 0755);
}

TEST(PlatformFileOpen, AppendRefusesALinkInTheFilesPlace) {
    CTempDir dir;
    const fs::path target = dir.Write("elsewhere", "");
    fs::create_symlink(target, dir.Path() / "runs.jsonl");
    CPlatformFile file;
    EXPECT_FALSE(file.Open(dir.Path() / "runs.jsonl", EFileOpen::Append));
    EXPECT_EQ(errno, ELOOP);
}

TEST(PlatformFileOpen, AppendMakesAFileOnlyTheUserCanRead) {
    CTempDir dir;
    CPlatformFile file;
    ASSERT_TRUE(file.Open(dir.Path() / "runs.jsonl", EFileOpen::Append));
    struct stat info {};
    ASSERT_EQ(::stat((dir.Path() / "runs.jsonl").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

}  // namespace
