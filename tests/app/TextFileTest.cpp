#include "app/TextFile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/PlatformFile.h"
#include "tests/app/TextFileCases.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using corvanel::test::CTempDir;
using corvanel::test::CTextFileCase;

fs::path WriteSize(const fs::path& file, std::size_t size) {
    std::ofstream(file, std::ios::binary) << std::string(size, 'x');
    return file;
}

class SmallTextFileTest : public ::testing::TestWithParam<CTextFileCase> {};

TEST_P(SmallTextFileTest, ReadsSmallRegularFilesAndRefusesTheRestAtOnce) {
    const CTextFileCase& c = GetParam();
    CTempDir dir;
    const fs::path file = c.make(dir.Path());
    const CResult<std::string> content = ReadSmallTextFile(file);
    const std::string& error = content.Text();
    EXPECT_EQ(content.Ok(), c.bRead) << error;
    EXPECT_EQ(content.Cause() == ECause::NotFound, c.bMissing);
    if (c.bRead) {
        std::error_code ec;
        EXPECT_EQ(content.Value().size(), fs::file_size(file, ec));
    } else {
        EXPECT_EQ(content.Value(), "");
        EXPECT_NE(error.find(file.string()), std::string::npos) << error;
        EXPECT_NE(error.find(c.pszReason), std::string::npos) << error;
    }
}

std::vector<CTextFileCase> AllCases() {
    std::vector<CTextFileCase> cases = {
        {"Regular", [](const fs::path& d) { return WriteSize(d / "file", 100); }, true, false, ""},
        {"Empty", [](const fs::path& d) { return WriteSize(d / "file", 0); }, true, false, ""},
        {"AtTheLimit", [](const fs::path& d) { return WriteSize(d / "file", kMaxSmallTextFile); },
         true, false, ""},
        {"PastTheLimit",
         [](const fs::path& d) { return WriteSize(d / "file", kMaxSmallTextFile + 1); }, false,
         false, "larger than 1024 KiB"},
        {"Missing", [](const fs::path& d) { return d / "file"; }, false, true, ""},
        {"InAFolderThatIsAFile", [](const fs::path& d) { return WriteSize(d / "file", 1) / "x"; },
         false, true, ""},
        {"Folder",
         [](const fs::path& d) {
             fs::create_directory(d / "file");
             return d / "file";
         },
         false, false, "a folder"},
        {"JapaneseNames",
         [](const fs::path& d) {
             fs::create_directory(d / u8"設定フォルダ");
             return WriteSize(d / u8"設定フォルダ" / u8"ポート.ini", 10);
         },
         true, false, ""},
    };
    for (const CTextFileCase& c : corvanel::test::PlatformTextFileCases()) {
        cases.push_back(c);
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Kinds, SmallTextFileTest, ::testing::ValuesIn(AllCases()),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(SmallTextFile, AMissingFileIsSaidInTheSystemsWords) {
    CTempDir dir;
    const CResult<std::string> content = ReadSmallTextFile(dir.Path() / "absent.ini");
    const std::string& error = content.Text();
    ASSERT_FALSE(content);
    EXPECT_NE(error.find("cannot open " + (dir.Path() / "absent.ini").string() + ": " +
                         FileErrorText(ENOENT)),
              std::string::npos)
        << error;
}

}  // namespace
