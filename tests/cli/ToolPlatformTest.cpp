// The tool's paths: UTF-8 text inside, the system's own paths at its calls.
#include "cli/ToolPlatform.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

namespace {

using corvanel::test::CTempDir;

// "日本語の画像.hex" in UTF-8.
const std::string kJapaneseName =
    "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE7\x94\xBB\xE5\x83\x8F.hex";

TEST(ToolPlatform, AUtf8PathComesBackAsItWent) {
    const std::string path = "folder/" + kJapaneseName;
    EXPECT_EQ(Utf8FromPath(PathFromUtf8(path)), path);
    EXPECT_EQ(Utf8FromPath(PathFromUtf8(path).filename()), kJapaneseName);
}

// The file the tool opens by a Japanese name is the file of that name: the system sees the
// name itself, not its UTF-8 bytes read in another code page.
TEST(ToolPlatform, AFileMadeByItsUtf8NameHasThatName) {
    const CTempDir dir;
    const std::string path = Utf8FromPath(dir.Path()) + "/" + kJapaneseName;
    std::ofstream(PathFromUtf8(path), std::ios::binary) << "x";
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
        names.push_back(Utf8FromPath(entry.path().filename()));
    }
    EXPECT_EQ(names, std::vector<std::string>{kJapaneseName});
    EXPECT_TRUE(std::filesystem::exists(PathFromUtf8(path)));
}

}  // namespace
