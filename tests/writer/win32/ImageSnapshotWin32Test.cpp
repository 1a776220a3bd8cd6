// Where the private copy lives on Windows: in the user's temporary folder, while it is open.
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

TEST(Snapshot, LivesInTheTemporaryFolderUntilClosedAndLeavesNothing) {
    CTempDir dir;
    const fs::path tmp = dir.Path() / u8"一時";
    fs::create_directory(tmp);
    const CScopedEnv tmpSetting("TMP", (tmp / "").string());
    const CScopedEnv tempSetting("TEMP", (tmp / "").string());
    CPlatformFile source;
    ASSERT_TRUE(source.Open(dir.Write("image", std::string(5000, 'x')), EFileOpen::Read));
    CPlatformFile snapshot;
    ASSERT_TRUE(TakeFileSnapshot(source, snapshot)) << FileErrorText(errno);
    EXPECT_FALSE(fs::is_empty(tmp));
    snapshot.Close();
    EXPECT_TRUE(fs::is_empty(tmp));
}

}  // namespace
