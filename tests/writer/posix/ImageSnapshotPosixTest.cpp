// Where the private copy lives on POSIX systems: a file without a name in $TMPDIR, else /tmp.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "tests/support/ScopedEnv.h"
#include "tests/support/TestSupport.h"
#include "writer/ImageSnapshot.h"

namespace {

namespace fs = std::filesystem;
using corvanel::test::CScopedEnv;
using corvanel::test::CTempDir;

const std::string kContent = std::string(100000, 'a') + "middle" + std::string(100000, 'z');

std::string ReadAll(const CPlatformFile& file) {
    std::string content;
    char buffer[4096];
    for (;;) {
        const std::int64_t count = file.ReadAt(buffer, sizeof buffer, content.size());
        if (count <= 0) {
            return content;
        }
        content.append(buffer, static_cast<std::size_t>(count));
    }
}

/// The link counts of the files this process holds open in `folder`.
std::vector<nlink_t> OpenFileLinksIn(const fs::path& folder) {
    std::vector<nlink_t> links;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const fs::path target = fs::read_symlink(entry.path(), ec);
        if (!ec && target.string().rfind(folder.string() + "/", 0) == 0) {
            struct stat status {};
            if (::stat(entry.path().c_str(), &status) == 0) {
                links.push_back(status.st_nlink);
            }
        }
    }
    return links;
}

TEST(Snapshot, IsAFileWithoutANameInTmpDir) {
    CTempDir dir;
    const fs::path tmp = dir.Path() / "tmp";
    fs::create_directory(tmp);
    const CScopedEnv setting("TMPDIR", tmp.string());
    CPlatformFile source;
    ASSERT_TRUE(source.Open(dir.Write("image", kContent), EFileOpen::Read));
    CPlatformFile snapshot;
    ASSERT_TRUE(TakeFileSnapshot(source, snapshot)) << FileErrorText(errno);
    // Nobody else can open it by a name, and nothing is left in the folder.
    EXPECT_EQ(OpenFileLinksIn(tmp), std::vector<nlink_t>{0});
    EXPECT_TRUE(fs::is_empty(tmp));
    EXPECT_TRUE(ReadAll(snapshot) == kContent);
}

TEST(Snapshot, ATmpDirThatCannotBeUsedFallsBackToTmp) {
    CTempDir dir;
    const CScopedEnv setting("TMPDIR", (dir.Path() / "missing").string());
    CPlatformFile source;
    ASSERT_TRUE(source.Open(dir.Write("image", kContent), EFileOpen::Read));
    CPlatformFile snapshot;
    ASSERT_TRUE(TakeFileSnapshot(source, snapshot)) << FileErrorText(errno);
    EXPECT_TRUE(ReadAll(snapshot) == kContent);
}

}  // namespace
