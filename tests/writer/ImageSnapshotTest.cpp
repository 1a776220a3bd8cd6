#include "writer/ImageSnapshot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "tests/support/TestSupport.h"

namespace {

using namespace corvanel::test;

// The whole content of a descriptor, read from its start.
std::string ReadAll(int handle) {
    std::string content;
    char buffer[4096];
    off_t at = 0;
    for (;;) {
        const ssize_t count = pread(handle, buffer, sizeof buffer, at);
        if (count <= 0) {
            return content;
        }
        content.append(buffer, static_cast<std::size_t>(count));
        at += count;
    }
}

// Sets TMPDIR for the life of the object, then puts the old value back.
class CTmpDirSetting {
  public:
    explicit CTmpDirSetting(const std::string& value) {
        if (const char* old = std::getenv("TMPDIR")) {
            m_old = old;
        }
        setenv("TMPDIR", value.c_str(), 1);
    }
    ~CTmpDirSetting() {
        if (m_old) {
            setenv("TMPDIR", m_old->c_str(), 1);
        } else {
            unsetenv("TMPDIR");
        }
    }
    CTmpDirSetting(const CTmpDirSetting&) = delete;
    CTmpDirSetting& operator=(const CTmpDirSetting&) = delete;

  private:
    std::optional<std::string> m_old;
};

const std::string kContent = std::string(100000, 'a') + "middle" + std::string(100000, 'z');

enum class EChange { None, RewrittenInPlace, Appended, CutShort };

struct CChangeCase {
    const char* pszName;
    EChange eChange;
    bool bTaken;
};

void PrintTo(const CChangeCase& c, std::ostream* out) {
    *out << c.pszName;
}

class SnapshotWhileTheFileChanges : public ::testing::TestWithParam<CChangeCase> {};

TEST_P(SnapshotWhileTheFileChanges, IsTakenOnlyOfAFileThatStoodStill) {
    CTempDir dir;
    const std::filesystem::path path = dir.Write("image", kContent);
    const int source = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(source, 0);
    struct stat status {};
    ASSERT_EQ(fstat(source, &status), 0);
    // Time stamps may be kept to a clock tick of a few milliseconds: the change must come in
    // a later tick than the file's creation for its change time to differ.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));

    // The change comes after the first look at the file, as if it were written meanwhile.
    const auto change = [&] {
        const int file = open(path.c_str(), O_WRONLY);
        ASSERT_GE(file, 0);
        switch (GetParam().eChange) {
            case EChange::None:
                break;
            case EChange::RewrittenInPlace: {
                // Same size, and the modification time put back: only the change time tells.
                ASSERT_EQ(pwrite(file, "MIDDLE", 6, 100000), 6);
                const timespec times[2] = {status.st_atim, status.st_mtim};
                ASSERT_EQ(futimens(file, times), 0);
                break;
            }
            case EChange::Appended:
                ASSERT_EQ(pwrite(file, "more", 4, static_cast<off_t>(kContent.size())), 4);
                break;
            case EChange::CutShort:
                ASSERT_EQ(ftruncate(file, 1000), 0);
                break;
        }
        close(file);
    };
    errno = 0;
    const int snapshot = TakeFileSnapshot(source, change);
    close(source);
    if (!GetParam().bTaken) {
        EXPECT_EQ(snapshot, -1);
        EXPECT_EQ(errno, EAGAIN);
        return;
    }
    ASSERT_GE(snapshot, 0) << std::strerror(errno);
    EXPECT_EQ(lseek(snapshot, 0, SEEK_CUR), 0);
    EXPECT_TRUE(ReadAll(snapshot) == kContent);
    close(snapshot);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, SnapshotWhileTheFileChanges,
    ::testing::Values(CChangeCase{"Unchanged", EChange::None, true},
                      CChangeCase{"RewrittenInPlace", EChange::RewrittenInPlace, false},
                      CChangeCase{"Appended", EChange::Appended, false},
                      CChangeCase{"CutShort", EChange::CutShort, false}),
    [](const ::testing::TestParamInfo<CChangeCase>& param) { return param.param.pszName; });

TEST(Snapshot, StaysAsTakenWhenTheFileChangesLaterAndLeavesNoName) {
    CTempDir dir;
    const std::filesystem::path tmp = dir.Path() / "tmp";
    std::filesystem::create_directory(tmp);
    const CTmpDirSetting setting(tmp.string());
    const std::filesystem::path path = dir.Write("image", kContent);
    const int source = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(source, 0);
    const int snapshot = TakeFileSnapshot(source);
    close(source);
    ASSERT_GE(snapshot, 0) << std::strerror(errno);

    dir.Write("image", "something else");
    EXPECT_TRUE(ReadAll(snapshot) == kContent);
    // Nobody else can open it by a name, and nothing is left in the folder.
    struct stat status {};
    ASSERT_EQ(fstat(snapshot, &status), 0);
    EXPECT_EQ(status.st_nlink, 0u);
    EXPECT_TRUE(std::filesystem::is_empty(tmp));
    close(snapshot);
}

TEST(Snapshot, ATmpDirThatCannotBeUsedFallsBackToTmp) {
    CTempDir dir;
    const CTmpDirSetting setting((dir.Path() / "missing").string());
    const std::filesystem::path path = dir.Write("image", kContent);
    const int source = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(source, 0);
    const int snapshot = TakeFileSnapshot(source);
    close(source);
    ASSERT_GE(snapshot, 0) << std::strerror(errno);
    EXPECT_TRUE(ReadAll(snapshot) == kContent);
    close(snapshot);
}

}  // namespace
