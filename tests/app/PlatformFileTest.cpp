#include "app/PlatformFile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "app/AtomicFile.h"
#include "tests/app/AppProbe.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using corvanel::test::CTempDir;
using corvanel::test::ReadFile;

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

std::set<fs::path> Names(const fs::path& folder) {
    std::set<fs::path> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename());
    }
    return names;
}

// ---- locks between processes ----

enum class EHeld { None, Shared, Exclusive };

struct CLockCase {
    const char* name;
    EHeld eHeld;            ///< what this process holds
    const char* pszWanted;  ///< what the other process asks for
    int nExpected;          ///< the other process's answer
};

void PrintTo(const CLockCase& c, std::ostream* out) {
    *out << c.name;
}

class LockBetweenProcesses : public ::testing::TestWithParam<CLockCase> {};

TEST_P(LockBetweenProcesses, AnotherProgramIsHeldOffOrLetIn) {
    const CLockCase& c = GetParam();
    CTempDir dir;
    // (The probe takes its arguments in the system's code page on Windows: an ASCII name.)
    const fs::path lockFile = dir.Path() / "settings.ini.lock";
    CPlatformFile mine;
    ASSERT_TRUE(mine.Open(lockFile, EFileOpen::Lock)) << FileErrorText(errno);
    if (c.eHeld != EHeld::None) {
        ASSERT_TRUE(mine.Lock(c.eHeld == EHeld::Exclusive, false)) << FileErrorText(errno);
    }
    const std::string lockArg = lockFile.string();
    EXPECT_EQ(corvanel::test::RunAppProbe({"lock", lockArg, c.pszWanted}), c.nExpected);

    // Given up, the lock is the other program's to take.
    mine.Unlock();
    EXPECT_EQ(corvanel::test::RunAppProbe({"lock", lockArg, c.pszWanted}), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, LockBetweenProcesses,
                         ::testing::Values(CLockCase{"NoneExclusive", EHeld::None, "exclusive", 0},
                                           CLockCase{"SharedShared", EHeld::Shared, "shared", 0},
                                           CLockCase{"SharedExclusive", EHeld::Shared, "exclusive",
                                                     corvanel::test::kProbeHeld},
                                           CLockCase{"ExclusiveShared", EHeld::Exclusive, "shared",
                                                     corvanel::test::kProbeHeld},
                                           CLockCase{"ExclusiveExclusive", EHeld::Exclusive,
                                                     "exclusive", corvanel::test::kProbeHeld}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(PlatformFileLock, ClosingGivesTheLockUp) {
    CTempDir dir;
    const fs::path lockFile = dir.Path() / "x.lock";
    CPlatformFile first;
    ASSERT_TRUE(first.Open(lockFile, EFileOpen::Lock));
    ASSERT_TRUE(first.Lock(true, false));
    CPlatformFile second;
    ASSERT_TRUE(second.Open(lockFile, EFileOpen::Lock));
    EXPECT_FALSE(second.Lock(true, false));
    EXPECT_TRUE(errno == EWOULDBLOCK || errno == EAGAIN) << errno;
    first.Close();
    EXPECT_TRUE(second.Lock(true, false)) << FileErrorText(errno);
}

// ---- atomic replace ----

// Someone reading the file (the window reading the settings while the tool writes them) keeps
// the content it opened; the next reader sees the new one.
TEST(RenameOver, ReplacesAFileThatAReaderHoldsOpen) {
    CTempDir dir;
    const fs::path file = dir.Write("settings.ini", "old content");
    CPlatformFile reader;
    ASSERT_TRUE(reader.Open(file, EFileOpen::Read)) << FileErrorText(errno);

    const CStatus written = WriteFileAtomically(file, "new content");
    ASSERT_TRUE(written) << written.Text();
    EXPECT_EQ(ReadAll(reader), "old content");
    EXPECT_EQ(ReadFile(file), "new content");
    reader.Close();
    EXPECT_EQ(Names(dir.Path()), std::set<fs::path>{"settings.ini"});
}

TEST(RenameOver, MovesAFileToANameThatIsFree) {
    CTempDir dir;
    const fs::path from = dir.Write("from", "text");
    ASSERT_TRUE(RenameOver(from, dir.Path() / u8"新しい名前")) << FileErrorText(errno);
    EXPECT_EQ(ReadFile(dir.Path() / u8"新しい名前"), "text");
    EXPECT_FALSE(fs::exists(from));
}

// ---- new files ----

TEST(CanCreateFileIn, TriesTheFolderAndLeavesNothingBehind) {
    CTempDir dir;
    fs::create_directory(dir.Path() / u8"プログラム");
    EXPECT_TRUE(CanCreateFileIn(dir.Path() / u8"プログラム"));
    EXPECT_TRUE(fs::is_empty(dir.Path() / u8"プログラム"));
    EXPECT_FALSE(CanCreateFileIn(dir.Path() / "missing"));
    EXPECT_FALSE(CanCreateFileIn(dir.Write("a-file", "x")));
}

TEST(CreateUnique, MakesANewFileOfAFreshNameEachTime) {
    CTempDir dir;
    std::set<fs::path> made;
    for (int i = 0; i < 20; ++i) {
        fs::path name = dir.Path() / u8".設定.tmp.XXXXXX";
        CPlatformFile file;
        ASSERT_TRUE(file.CreateUnique(name)) << FileErrorText(errno);
        EXPECT_EQ(name.parent_path(), dir.Path());
        const std::string text = name.filename().string();
        EXPECT_EQ(text.substr(0, text.size() - 6), fs::path(u8".設定.tmp.").string()) << text;
        EXPECT_NE(text.substr(text.size() - 6), "XXXXXX") << text;
        EXPECT_EQ(file.Write("abc", 3), 3);
        made.insert(name);
    }
    EXPECT_EQ(made.size(), 20u);
    EXPECT_EQ(Names(dir.Path()).size(), 20u);
}

TEST(CreatePrivateTemporary, HoldsWhatIsWrittenUntilClosed) {
    CPlatformFile file;
    ASSERT_TRUE(file.CreatePrivateTemporary()) << FileErrorText(errno);
    EXPECT_EQ(file.Write("private", 7), 7);
    CFileStatus status;
    ASSERT_TRUE(file.Status(status));
    EXPECT_EQ(status.eKind, EFileKind::Regular);
    EXPECT_EQ(status.nSize, 7u);
    EXPECT_EQ(ReadAll(file), "private");
}

// ---- opening ----

TEST(PlatformFileOpen, ReadRefusesAFolderAndSaysWhatIsMissing) {
    CTempDir dir;
    CPlatformFile file;
    EFileKind kind = EFileKind::Regular;
    EXPECT_FALSE(file.Open(dir.Path(), EFileOpen::Read, &kind));
    EXPECT_EQ(errno, EISDIR);
    EXPECT_EQ(kind, EFileKind::Directory);
    EXPECT_FALSE(file.IsOpen());

    kind = EFileKind::Regular;
    EXPECT_FALSE(file.Open(dir.Path() / "absent", EFileOpen::Read, &kind));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(kind, EFileKind::Regular);
}

TEST(PlatformFileOpen, AppendWritesAtTheEndWhateverAnotherHandleWrote) {
    CTempDir dir;
    const fs::path file = dir.Path() / u8"記録.jsonl";
    CPlatformFile first;
    CPlatformFile second;
    ASSERT_TRUE(first.Open(file, EFileOpen::Append)) << FileErrorText(errno);
    ASSERT_TRUE(second.Open(file, EFileOpen::Append)) << FileErrorText(errno);
    EXPECT_EQ(first.Write("one\n", 4), 4);
    EXPECT_EQ(second.Write("two\n", 4), 4);
    EXPECT_EQ(first.Write("three\n", 6), 6);
    EXPECT_EQ(ReadFile(file), "one\ntwo\nthree\n");
    CFileStatus status;
    ASSERT_TRUE(second.Status(status));
    EXPECT_EQ(status.nSize, 14u);
}

TEST(LookAtEntry, TellsKindSizeAndTimes) {
    CTempDir dir;
    const fs::path file = dir.Write("image", "12345");
    CFileStatus status;
    ASSERT_TRUE(LookAtEntry(file, status));
    EXPECT_EQ(status.eKind, EFileKind::Regular);
    EXPECT_FALSE(status.bLink);
    EXPECT_TRUE(status.bOwnedByUser);
    EXPECT_EQ(status.nSize, 5u);
    const auto written = fs::last_write_time(file);
    fs::last_write_time(file, written - std::chrono::hours(2));
    CFileStatus older;
    ASSERT_TRUE(LookAtEntry(file, older));
    EXPECT_NEAR(static_cast<double>(status.nModifiedNs - older.nModifiedNs), 7200e9, 1e9);
    ASSERT_TRUE(LookAtEntry(dir.Path(), status));
    EXPECT_EQ(status.eKind, EFileKind::Directory);
    EXPECT_FALSE(LookAtEntry(dir.Path() / "absent", status));
}

// ---- UTF-8 paths: the program keeps paths as UTF-8 text, the system's own paths at its calls ----

// "日本語の画像.hex" in UTF-8.
const std::string kJapaneseName =
    "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE7\x94\xBB\xE5\x83\x8F.hex";

TEST(PlatformFileUtf8, AUtf8PathComesBackAsItWent) {
    const std::string path = "folder/" + kJapaneseName;
    EXPECT_EQ(Utf8FromPath(PathFromUtf8(path)), path);
    EXPECT_EQ(Utf8FromPath(PathFromUtf8(path).filename()), kJapaneseName);
}

// The file the tool opens by a Japanese name is the file of that name: the system sees the
// name itself, not its UTF-8 bytes read in another code page.
TEST(PlatformFileUtf8, AFileMadeByItsUtf8NameHasThatName) {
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
