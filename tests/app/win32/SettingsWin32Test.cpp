// Where the settings file and the run record live on Windows.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/PlatformFile.h"
#include "app/RunRecord.h"
#include "app/Settings.h"
#include "app/TextFile.h"
#include "tests/app/AppProbe.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using corvanel::test::CScopedEnv;
using corvanel::test::CTempDir;

// The program copied into a folder of its own (as it is used) keeps its settings beside it,
// and trying the folder leaves nothing there.
TEST(SettingsPlace, BesideTheProgramWhenItsFolderTakesAFile) {
    CTempDir dir;
    const fs::path folder = dir.Path() / u8"ステージ書込ツール";
    fs::create_directory(folder);
    const fs::path copy = folder / corvanel::test::AppProbePath().filename();
    fs::copy_file(corvanel::test::AppProbePath(), copy);

    const std::string answer = corvanel::test::AskAppProbe("settings-path", copy);
    EXPECT_EQ(PathFromUtf8(answer), folder / kSettingsFileName) << answer;
    std::size_t entries = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        EXPECT_EQ(entry.path(), copy);
        ++entries;
    }
    EXPECT_EQ(entries, 1u);
}

// The user's own folder: the settings where the program's folder takes no file, and always
// the run record.
TEST(SettingsPlace, PerUserFolderFollowsLocalAppData) {
    CTempDir dir;
    const fs::path local = dir.Path() / u8"ユーザー" / "AppData" / "Local";
    const CScopedEnv localAppData("LOCALAPPDATA", local.string());
    EXPECT_EQ(ConfigDirectory(), local / "CorvanelGUI");
    EXPECT_EQ(DefaultRunRecordPath(), local / "CorvanelGUI" / "runs.jsonl");

    CRunRecord record;
    record.strProgram = "corvanel";
    record.strOperation = "register";
    const CStatus recorded = AppendRunRecord(DefaultRunRecordPath(), record);
    ASSERT_TRUE(recorded) << recorded.Text();
    EXPECT_TRUE(fs::is_regular_file(local / "CorvanelGUI" / "runs.jsonl"));
    const CStatus written = WriteComPort(ConfigDirectory() / kSettingsFileName, 3);
    ASSERT_TRUE(written) << written.Text();
    EXPECT_EQ(ReadComPort(local / "CorvanelGUI" / kSettingsFileName), 3);
}

TEST(SettingsPlace, ARelativeLocalAppDataIsNotTaken) {
    const CScopedEnv localAppData("LOCALAPPDATA", "relative");
    EXPECT_TRUE(ConfigDirectory().is_absolute()) << ConfigDirectory().string();
    EXPECT_EQ(ConfigDirectory().filename(), "CorvanelGUI");
}

// A runaway file where the settings file should be reads as no port and is never replaced.
TEST(SettingsFileTest, AHugeFileIsRefusedAndLeftInPlace) {
    CTempDir dir;
    const fs::path file = dir.Path() / kSettingsFileName;
    for (const corvanel::test::CUnusableFileKind& kind :
         corvanel::test::UnusableFileKinds("[Application]\nCOM=5\n", ';', kMaxSmallTextFile)) {
        kind.fnMake(file);
        CFileStatus before;
        ASSERT_TRUE(LookAtEntry(file, before));
        EXPECT_EQ(ReadComPort(file), 0) << kind.strName;
        const CStatus written = WriteComPort(file, 3);
        EXPECT_FALSE(written) << kind.strName;
        EXPECT_NE(written.Text().find(file.string()), std::string::npos) << written.Text();
        CFileStatus after;
        ASSERT_TRUE(LookAtEntry(file, after));
        EXPECT_EQ(after.nSize, before.nSize);
        EXPECT_EQ(after.nModifiedNs, before.nModifiedNs);
        fs::remove(file);
    }
}

}  // namespace
