#include "app/TextFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using corvanel::test::CTempDir;

struct CFileCase {
    const char* name;
    void (*make)(const fs::path& file);
    bool bRead;
    bool bMissing;
    const char* pszReason;  ///< part of the error text when not read
};

void WriteSize(const fs::path& file, std::size_t size) {
    std::ofstream(file, std::ios::binary) << std::string(size, 'x');
}

class SmallTextFileTest : public ::testing::TestWithParam<CFileCase> {};

TEST_P(SmallTextFileTest, ReadsSmallRegularFilesAndRefusesTheRestAtOnce) {
    const CFileCase& c = GetParam();
    CTempDir dir;
    const fs::path file = dir.Path() / "file";
    c.make(file);
    std::string content = "stale";
    std::string error;
    bool missing = !c.bMissing;
    EXPECT_EQ(ReadSmallTextFile(file, content, &error, &missing), c.bRead) << error;
    EXPECT_EQ(missing, c.bMissing);
    if (c.bRead) {
        std::error_code ec;
        EXPECT_EQ(content.size(), fs::file_size(file, ec));
    } else {
        EXPECT_EQ(content, "");
        EXPECT_NE(error.find(file.string()), std::string::npos) << error;
        EXPECT_NE(error.find(c.pszReason), std::string::npos) << error;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, SmallTextFileTest,
    ::testing::Values(
        CFileCase{"Regular", [](const fs::path& f) { WriteSize(f, 100); }, true, false, ""},
        CFileCase{"Empty", [](const fs::path& f) { WriteSize(f, 0); }, true, false, ""},
        CFileCase{"AtTheLimit", [](const fs::path& f) { WriteSize(f, kMaxSmallTextFile); }, true,
                  false, ""},
        CFileCase{"PastTheLimit", [](const fs::path& f) { WriteSize(f, kMaxSmallTextFile + 1); },
                  false, false, "larger than 1024 KiB"},
        CFileCase{"Missing", [](const fs::path&) {}, false, true, "No such file"},
        CFileCase{"Folder", [](const fs::path& f) { fs::create_directory(f); }, false, false,
                  "a folder"},
        CFileCase{"Fifo", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }, false,
                  false, "a FIFO"},
        CFileCase{"LinkToDevZero", [](const fs::path& f) { fs::create_symlink("/dev/zero", f); },
                  false, false, "a device"},
        CFileCase{"LinkToRegular",
                  [](const fs::path& f) {
                      WriteSize(f.parent_path() / "real", 10);
                      fs::create_symlink("real", f);
                  },
                  true, false, ""}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
