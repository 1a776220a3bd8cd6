// The settings file's Linux cases: permissions, links, special files, the XDG folder.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/Settings.h"
#include "app/TextFile.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using corvanel::test::CScopedEnv;
using corvanel::test::CTempDir;
using corvanel::test::CUnusableFileKind;
using corvanel::test::GetEnv;
using corvanel::test::ReadFile;
using corvanel::test::SetEnv;
using corvanel::test::UnusableFileKinds;

TEST(SettingsFileTest, WriteKeepsModeAndFollowsSymbolicLink) {
    CTempDir dir;
    const fs::path target = dir.Write("real.ini", "[Other]\nA=1\n");
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    const fs::path link = dir.Path() / kSettingsFileName;
    fs::create_symlink(target, link);
    ASSERT_TRUE(WriteComPort(link, 3));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadFile(target), "[Other]\nA=1\n[Application]\nCOM=3\n");
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

// What a killed or careless program may leave where the settings file should be. The file is
// never waited on nor read whole: it reads as no port, and a write refuses it and says why.
class SettingsFileKindTest : public ::testing::TestWithParam<CUnusableFileKind> {};

TEST_P(SettingsFileKindTest, IsRefusedAtOnceAndLeftInPlace) {
    CTempDir dir;
    const fs::path file = dir.Path() / kSettingsFileName;
    GetParam().fnMake(file);
    struct stat before {};
    ASSERT_EQ(::lstat(file.c_str(), &before), 0);

    EXPECT_EQ(ReadComPort(file), 0);
    const CStatus written = WriteComPort(file, 3);
    EXPECT_FALSE(written);
    EXPECT_NE(written.Text().find(file.string()), std::string::npos) << written.Text();
    struct stat after {};
    ASSERT_EQ(::lstat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the file in place was replaced";
    EXPECT_EQ(after.st_size, before.st_size);
}

// A settings file past 1 MiB is no settings file, though its first lines are good ones.
INSTANTIATE_TEST_SUITE_P(Kinds, SettingsFileKindTest,
                         ::testing::ValuesIn(UnusableFileKinds("[Application]\nCOM=5\n", ';',
                                                               kMaxSmallTextFile)),
                         [](const auto& param) { return param.param.strName; });

// A link named like a leftover temporary file is never a temporary file of ours.
TEST(SettingsLeftoverTest, ASymbolicLinkNamedLikeATemporaryFileIsLeftAlone) {
    CTempDir dir;
    const fs::path target = dir.Write("target", "kept");
    const fs::path leftover = dir.Path() / ".BrindlecastFV01.033.ini.tmp.999999.Ab12Cd";
    fs::create_symlink(target, leftover);
    fs::last_write_time(target, fs::file_time_type::clock::now() - std::chrono::hours(2));
    ASSERT_TRUE(WriteComPort(dir.Path() / kSettingsFileName, 4));
    EXPECT_TRUE(fs::is_symlink(leftover));
    EXPECT_EQ(ReadFile(target), "kept");
}

class ConfigDirectoryTest : public ::testing::Test {
  protected:
    CScopedEnv m_xdg{"XDG_CONFIG_HOME", GetEnv("XDG_CONFIG_HOME")};
    CScopedEnv m_home{"HOME", GetEnv("HOME")};
};

TEST_F(ConfigDirectoryTest, FollowsXdgConfigHomeElseHome) {
    SetEnv("HOME", "/home/op");
    SetEnv("XDG_CONFIG_HOME", "/cfg");
    EXPECT_EQ(DefaultSettingsPath(), fs::path("/cfg/CorvanelGUI/BrindlecastFV01.033.ini"));
    SetEnv("XDG_CONFIG_HOME", "relative/cfg");  // not absolute: ignored
    EXPECT_EQ(ConfigDirectory(), fs::path("/home/op/.config/CorvanelGUI"));
    SetEnv("XDG_CONFIG_HOME", std::nullopt);
    EXPECT_EQ(ConfigDirectory(), fs::path("/home/op/.config/CorvanelGUI"));
}

}  // namespace
