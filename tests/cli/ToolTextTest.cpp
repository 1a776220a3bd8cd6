// The tool's Japanese texts and its input as bytes, whatever the system: a Japanese file name
// given as an argument reaches the file, the log's Japanese lines reach a pipe as UTF-8, and an
// image read from standard input is every byte of it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/cli/ToolRun.h"
#include "tests/support/TestSupport.h"

namespace {

using corvanel::test::CTempDir;
using corvanel::test::CToolRun;
using corvanel::test::EToolOut;
using corvanel::test::RunRecords;

// "ファームウェア.hex" in UTF-8, spelled as bytes so that no compiler setting can change them.
const std::string kJapaneseName =
    "\xE3\x83\x95\xE3\x82\xA1\xE3\x83\xBC\xE3\x83\xA0\xE3\x82\xA6\xE3\x82\xA7\xE3\x82\xA2.hex";
constexpr const char* kOneBlock = ":0400000001020304F2\n:00000001FF\n";

TEST(ToolText, AJapaneseFileNameReachesTheFileAndThePipe) {
    const CTempDir dir;
    // Made by the test itself, the name taken as UTF-8 on every system.
    const std::u8string name(kJapaneseName.begin(), kJapaneseName.end());
    std::ofstream(dir.Path() / std::filesystem::path(name), std::ios::binary) << kOneBlock;
    CToolRun run(dir, {"inspect", "--window", "0:FFFF", kJapaneseName}, EToolOut::Pipe);
    ASSERT_EQ(run.WaitFor(std::chrono::seconds(60)), 0) << run.Err();
    EXPECT_EQ(run.Out().rfind("file:        " + kJapaneseName + "\n", 0), 0u) << run.Out();
    EXPECT_NE(run.Out().find("data bytes:  4\n"), std::string::npos) << run.Out();
}

TEST(ToolText, TheLogsJapaneseLineReachesAPipeAsUtf8) {
    const CTempDir dir;
    // No port anywhere: the window's own line, then the hint on standard error.
    CToolRun run(dir, {"write", "image.fwu"}, EToolOut::Pipe);
    ASSERT_EQ(run.WaitFor(std::chrono::seconds(60)), 2) << run.Err();
    // "COMポートを設定してください。" and LF, byte for byte.
    EXPECT_EQ(run.Out(),
              "COM\xE3\x83\x9D\xE3\x83\xBC\xE3\x83\x88\xE3\x82\x92\xE8\xA8\xAD\xE5\xAE\x9A\xE3"
              "\x81\x97\xE3\x81\xA6\xE3\x81\x8F\xE3\x81\xA0\xE3\x81\x95\xE3\x81\x84\xE3\x80\x82"
              "\n");
}

// The run record keeps the file's absolute path, a Japanese name as it is.
TEST(ToolText, TheRecordKeepsAJapaneseFileName) {
    const CTempDir dir;
    const std::u8string name(kJapaneseName.begin(), kJapaneseName.end());
    std::ofstream(dir.Path() / std::filesystem::path(name), std::ios::binary) << kOneBlock;
    // No such port: the run ends at once, and is recorded all the same.
    CToolRun run(dir, {"write", "--quiet", "--port", "COM199", kJapaneseName});
    ASSERT_EQ(run.WaitFor(std::chrono::seconds(60)), 20) << run.Err();
    const std::vector<CJsonValue> records = RunRecords(dir);
    ASSERT_EQ(records.size(), 1u);
    const CJsonValue* file = records[0].Find("file");
    ASSERT_NE(file, nullptr);
    const std::string path = file->String("path");
    ASSERT_GT(path.size(), kJapaneseName.size()) << path;
    EXPECT_EQ(path.substr(path.size() - kJapaneseName.size()), kJapaneseName) << path;
    EXPECT_NE(std::string("/\\").find(path[path.size() - kJapaneseName.size() - 1]),
              std::string::npos)
        << path;
}

// A Ctrl-Z with records after it is refused in a file; read from standard input it must be
// refused alike, not taken for the end of the input.
TEST(ToolText, StandardInputIsReadAsBytes) {
    const CTempDir dir;
    const auto image =
        dir.Write("image.hex", ":0400000001020304F2\r\n:00000001FF\r\n\x1A:00000001FF\r\n");
    CToolRun run(dir, {"inspect", "--window", "0:FFFF", "-"}, EToolOut::File, image);
    ASSERT_EQ(run.WaitFor(std::chrono::seconds(60)), 4) << run.Err();
    EXPECT_EQ(
        run.Err(),
        "ERR : ファイルフォーマットエラー\n<stdin>:3: Ctrl-Z (1Ah) at column 1 before the end "
        "of the file: a text-mode reader stops there and the records after it would be "
        "lost\n");
}

}  // namespace
