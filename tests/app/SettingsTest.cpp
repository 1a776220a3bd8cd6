#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/FileLock.h"
#include "app/PlatformFile.h"
#include "app/Settings.h"
#include "tests/app/AppProbe.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using corvanel::test::CTempDir;
using corvanel::test::ReadFile;

struct CReadCase {
    const char* name;
    std::string strText;
    int nExpected;
};

class SettingsReadTest : public ::testing::TestWithParam<CReadCase> {};

TEST_P(SettingsReadTest, ReadsKeyComOfSectionApplication) {
    CTempDir dir;
    const fs::path file = dir.Write(kSettingsFileName, GetParam().strText);
    EXPECT_EQ(ReadComPort(file), GetParam().nExpected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsReadTest,
    ::testing::Values(
        CReadCase{"Twelve", "[Application]\nCOM=12\n", 12},
        // The whole value counts: COM100 must not come back as COM10.
        CReadCase{"ThreeDigits", "[Application]\nCOM=123\n", 123},
        CReadCase{"Hundred", "[Application]\r\nCOM=100\r\n", 100},
        CReadCase{"Negative", "[Application]\nCOM=-3\n", -3},
        CReadCase{"Empty", "[Application]\nCOM=\n", 0},
        CReadCase{"TrailingLetters", "[Application]\nCOM=5x\n", 5},
        CReadCase{"NotANumber", "[Application]\nCOM=COM5\n", 0},
        CReadCase{"Quoted", "[Application]\nCOM=\"15\"\n", 15},
        CReadCase{"Huge", "[Application]\nCOM=99999999999999999999\n", INT_MAX},
        CReadCase{"NoSection", "[Other]\nCOM=4\n", 0},
        CReadCase{"NoKey", "[Application]\nPORT=4\n[Other]\nCOM=9\n", 0},
        CReadCase{"EmptyFile", "", 0}, CReadCase{"CaseAndBlanks", "[application]\ncom = 7\n", 7},
        CReadCase{"BlanksAroundSection", "  [  APPLICATION ]  \r\n\tCom\t=\t 9 \r\n", 9},
        CReadCase{"KeyBeforeAnySection", "COM=3\n[Application]\nCOM=4\n", 4},
        CReadCase{"FirstKeyCounts", "[Application]\nCOM=4\nCOM=5\n", 4},
        CReadCase{"FirstSectionCounts", "[Application]\nA=1\n[Application]\nCOM=6\n", 0},
        CReadCase{"CommentedOut", "[Application]\n;COM=3\n", 0},
        CReadCase{"LastLineWithoutEnd", "[Other]\nX=1\n[Application]\nCOM=8", 8},
        CReadCase{"ByteOrderMark", "\xEF\xBB\xBF[Application]\nCOM=2\n", 2}),
    [](const auto& param) { return std::string(param.param.name); });

// Pack=1 in section Application asks the window to pack its writes as --pack does (57 bytes),
// Pack=N to N bytes; anything doubtful does not pack.
struct CPackCase {
    const char* name;
    std::string strText;
    std::size_t nPack;
};

class SettingsPackTest : public ::testing::TestWithParam<CPackCase> {};

TEST_P(SettingsPackTest, PacksOnlyForOneOrAPlainLimit) {
    CTempDir dir;
    EXPECT_EQ(ReadPackSetting(dir.Write(kSettingsFileName, GetParam().strText)), GetParam().nPack);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsPackTest,
    ::testing::Values(CPackCase{"One", "[Application]\nCOM=3\nPack=1\n", 57},
                      CPackCase{"CaseAndBlanks", "[application]\r\n pack = 1 \r\n", 57},
                      CPackCase{"Quoted", "[Application]\nPack=\"1\"\n", 57},
                      CPackCase{"Missing", "[Application]\nCOM=3\n", 0},
                      CPackCase{"Zero", "[Application]\nPack=0\n", 0},
                      CPackCase{"Two", "[Application]\nPack=2\n", 2},
                      CPackCase{"Largest", "[Application]\nPack=250\n", 250},
                      CPackCase{"TooLarge", "[Application]\nPack=251\n", 0},
                      CPackCase{"Huge", "[Application]\nPack=99999999999999999999\n", 0},
                      CPackCase{"Signed", "[Application]\nPack=+57\n", 0},
                      CPackCase{"Negative", "[Application]\nPack=-1\n", 0},
                      CPackCase{"LeadingZero", "[Application]\nPack=01\n", 0},
                      CPackCase{"Word", "[Application]\nPack=yes\n", 0},
                      CPackCase{"NumberAndWord", "[Application]\nPack=57k\n", 0},
                      CPackCase{"Empty", "[Application]\nPack=\n", 0},
                      CPackCase{"OtherSection", "[Other]\nPack=1\n", 0},
                      CPackCase{"CommentedOut", "[Application]\n;Pack=1\n", 0}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(SettingsFileTest, StoringThePortKeepsPack) {
    CTempDir dir;
    const fs::path file = dir.Write(kSettingsFileName, "[Application]\nPack=1\nCOM=3\n");
    ASSERT_TRUE(WriteComPort(file, 7));
    EXPECT_EQ(ReadFile(file), "[Application]\nPack=1\nCOM=7\n");
    EXPECT_EQ(ReadPackSetting(file), 57u);
    EXPECT_EQ(ReadPackSetting(dir.Path() / "missing.ini"), 0u);
}

TEST(SettingsFileTest, MissingFileReadsZeroAndIsNotCreated) {
    CTempDir dir;
    const fs::path file = dir.Path() / "sub" / kSettingsFileName;
    EXPECT_EQ(ReadComPort(file), 0);
    EXPECT_FALSE(fs::exists(file.parent_path()));
}

struct CWriteCase {
    const char* name;
    std::string strBefore;
    int nComPort;
    std::string strAfter;
};

class SettingsWriteTest : public ::testing::TestWithParam<CWriteCase> {};

TEST_P(SettingsWriteTest, ChangesOnlyTheOneKey) {
    const CWriteCase& c = GetParam();
    EXPECT_EQ(SetComPortInText(c.strBefore, c.nComPort), c.strAfter);
    EXPECT_EQ(ParseComPort(c.strAfter), c.nComPort);

    CTempDir dir;
    const fs::path file = dir.Write(kSettingsFileName, c.strBefore);
    ASSERT_TRUE(WriteComPort(file, c.nComPort));
    EXPECT_EQ(ReadFile(file), c.strAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsWriteTest,
    ::testing::Values(
        CWriteCase{"KeepsEverythingElse",
                   "; settings\r\n[Other]\r\nA=1\r\n\r\n[Application]\r\nCOM=3\r\nName=x\r\n"
                   "\r\n[Last]\r\nB=2",
                   100,
                   "; settings\r\n[Other]\r\nA=1\r\n\r\n[Application]\r\nCOM=100\r\nName=x\r\n"
                   "\r\n[Last]\r\nB=2"},
        CWriteCase{"KeepsKeySpelling", "[application]\ncom = 7\n", 12, "[application]\ncom = 12\n"},
        CWriteCase{"ReplacesWholeValue", "[Application]\nCOM=  5x ; old\n", 6,
                   "[Application]\nCOM=  6\n"},
        CWriteCase{"AddsKeyAtSectionEnd", "[Application]\nOther=1\n\n[Next]\nK=v\n", 4,
                   "[Application]\nOther=1\nCOM=4\n\n[Next]\nK=v\n"},
        CWriteCase{"AddsKeyToBareSection", "[Application]", 4, "[Application]\nCOM=4"},
        CWriteCase{"AddsKeyAfterLoneCarriageReturn", "[Application]\r", 4,
                   "[Application]\r\nCOM=4"},
        CWriteCase{"AddsSectionCrLf", "[Other]\r\nA=1\r\n", 4,
                   "[Other]\r\nA=1\r\n[Application]\r\nCOM=4\r\n"},
        CWriteCase{"AddsSectionNoFinalLineEnd", "[Other]\nA=1", 4,
                   "[Other]\nA=1\n[Application]\nCOM=4"},
        CWriteCase{"EmptyFile", "", 5, "[Application]\nCOM=5\n"},
        CWriteCase{"OnlyFirstKey", "[Application]\nCOM=1\nCOM=2\n", 9,
                   "[Application]\nCOM=9\nCOM=2\n"},
        CWriteCase{"OnlyFirstSection", "[Application]\nA=1\n[Application]\nCOM=2\n", 9,
                   "[Application]\nA=1\nCOM=9\n[Application]\nCOM=2\n"},
        CWriteCase{"KeyInOtherSectionUntouched", "[Other]\nCOM=2\n", 3,
                   "[Other]\nCOM=2\n[Application]\nCOM=3\n"},
        CWriteCase{"Negative", "[Application]\nCOM=1\n", -1, "[Application]\nCOM=-1\n"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(SettingsFileTest, WriteCreatesFolderAndFile) {
    CTempDir dir;
    const fs::path file = dir.Path() / "config" / "CorvanelGUI" / kSettingsFileName;
    const CStatus written = WriteComPort(file, 100);
    ASSERT_TRUE(written) << written.Text();
    EXPECT_EQ(ReadFile(file), "[Application]\nCOM=100\n");
    EXPECT_EQ(ReadComPort(file), 100);
    // Nothing but the file and its lock file is left in the folder (no temporary files).
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(file.parent_path())) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{kSettingsFileName,
                                               std::string(kSettingsFileName) + ".lock"}));
}

TEST(SettingsFileTest, WriteWaitsForAnotherWritersLock) {
    CTempDir dir;
    const fs::path file = dir.Path() / kSettingsFileName;
    CFileLock other;
    ASSERT_TRUE(other.Lock(file.string() + ".lock"));
    std::atomic<bool> written{false};
    std::thread writer([&] { written = WriteComPort(file, 9).Ok(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(written.load());
    EXPECT_FALSE(fs::exists(file));
    other.Unlock();
    writer.join();
    EXPECT_TRUE(written.load());
    EXPECT_EQ(ReadComPort(file), 9);
}

TEST(SettingsFileTest, UnreadableFileIsNotOverwritten) {
    CTempDir dir;
    // A folder in the file's place cannot be read as text; writing must not replace it.
    const fs::path file = dir.Path() / kSettingsFileName;
    fs::create_directory(file);
    const CStatus written = WriteComPort(file, 3);
    EXPECT_FALSE(written);
    EXPECT_FALSE(written.Text().empty());
    EXPECT_TRUE(fs::is_directory(file));
    EXPECT_EQ(ReadComPort(file), 0);
}

TEST(SettingsFileTest, WriteIntoAFileInsteadOfAFolderFails) {
    CTempDir dir;
    const fs::path blocker = dir.Write("blocker", "x");
    EXPECT_FALSE(WriteComPort(blocker / kSettingsFileName, 3));
    EXPECT_EQ(ReadFile(blocker), "x");
}

// Temporary files that a killed writer left beside the settings file are removed by the next
// write when they are certainly stale: the writer's process has ended, or the file is older
// than an hour. Nothing else in the folder is touched.
struct CLeftoverCase {
    const char* name;
    std::string strFile;  ///< "{dead}" and "{self}" stand for a process id
    int nAgeHours;
    bool bRemoved;
};

void PrintTo(const CLeftoverCase& c, std::ostream* out) {
    *out << c.name;
}

class SettingsLeftoverTest : public ::testing::TestWithParam<CLeftoverCase> {};

TEST_P(SettingsLeftoverTest, NextWriteRemovesOnlyStaleTemporariesOfItsOwnFile) {
    const CLeftoverCase& c = GetParam();
    CTempDir dir;
    std::string name = c.strFile;
    for (const auto& [mark, pid] :
         {std::pair<std::string, long>{"{dead}", corvanel::test::EndedProcessId()},
          std::pair<std::string, long>{"{self}", CurrentProcessId()}}) {
        if (const std::size_t at = name.find(mark); at != std::string::npos) {
            name.replace(at, mark.size(), std::to_string(pid));
        }
    }
    const fs::path leftover = dir.Write(name, "[Application]\nCOM=9");
    const auto age = std::chrono::hours(c.nAgeHours);
    fs::last_write_time(leftover, fs::file_time_type::clock::now() - age);

    ASSERT_TRUE(WriteComPort(dir.Path() / kSettingsFileName, 4));
    EXPECT_EQ(!fs::exists(leftover), c.bRemoved) << name;
    EXPECT_EQ(ReadComPort(dir.Path() / kSettingsFileName), 4);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsLeftoverTest,
    ::testing::Values(
        CLeftoverCase{"WriterEnded", ".BrindlecastFV01.033.ini.tmp.{dead}.Ab12Cd", 0, true},
        CLeftoverCase{"WriterRuns", ".BrindlecastFV01.033.ini.tmp.{self}.Ab12Cd", 0, false},
        CLeftoverCase{"WriterRunsButHourOld", ".BrindlecastFV01.033.ini.tmp.{self}.Ab12Cd", 2,
                      true},
        CLeftoverCase{"OtherFilesTemporary", ".ComPorts.txt.tmp.{dead}.Ab12Cd", 2, false},
        CLeftoverCase{"NotOurNaming", ".BrindlecastFV01.033.ini.Ab12Cd", 2, false},
        CLeftoverCase{"NotMkstempSuffix", ".BrindlecastFV01.033.ini.tmp.{dead}.Ab12C", 2, false}),
    [](const auto& param) { return std::string(param.param.name); });

// Japanese folder and file names reach the file system as they are (not as mojibake), and
// the file is found again by them.
TEST(SettingsFileTest, JapaneseFolderAndFileNames) {
    CTempDir dir;
    const fs::path folder = dir.Path() / u8"設定" / u8"ステージ制御";
    for (const fs::path& file : {folder / kSettingsFileName, folder / u8"ポート設定.ini"}) {
        const CStatus first = WriteComPort(file, 7);
        ASSERT_TRUE(first) << first.Text();
        EXPECT_EQ(ReadComPort(file), 7);
        const CStatus second = WriteComPort(file, 12);
        ASSERT_TRUE(second) << second.Text();
        EXPECT_EQ(ReadComPort(file), 12);
    }
    std::vector<fs::path> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir.Path() / u8"設定")) {
        names.push_back(entry.path().filename());
    }
    EXPECT_EQ(names, std::vector<fs::path>{u8"ステージ制御"});
    EXPECT_EQ(ReadFile(folder / u8"ポート設定.ini"), "[Application]\nCOM=12\n");
}

// Where a file can be made in the program's folder, the settings live there; where not (the
// program installed under Program Files), in the user's own folder.
TEST(ChooseSettingsDirectory, TakesTheProgramsFolderOnlyWhenAFileCanBeMadeThere) {
    static fs::path s_asked;
    const fs::path program = "C:/Tools/Writer";
    const fs::path perUser = "C:/Users/op/AppData/Local/CorvanelGUI";
    EXPECT_EQ(ChooseSettingsDirectory(program, perUser,
                                      [](const fs::path& dir) {
                                          s_asked = dir;
                                          return true;
                                      }),
              program);
    EXPECT_EQ(s_asked, program);
    EXPECT_EQ(ChooseSettingsDirectory(program, perUser, [](const fs::path&) { return false; }),
              perUser);
    EXPECT_EQ(ChooseSettingsDirectory("", perUser, [](const fs::path&) { return true; }), perUser);

    // By default the folder is tried.
    CTempDir dir;
    EXPECT_EQ(ChooseSettingsDirectory(dir.Path(), perUser), dir.Path());
    EXPECT_EQ(ChooseSettingsDirectory(dir.Path() / "missing", perUser), perUser);
}

}  // namespace
