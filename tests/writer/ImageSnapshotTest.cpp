#include "writer/ImageSnapshot.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tests/support/TestSupport.h"
#include "tests/writer/FileTime.h"

namespace {

namespace fs = std::filesystem;
using corvanel::test::CTempDir;

// The whole content of a file, read from its start.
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
    const fs::path path = dir.Write("image", kContent);
    CPlatformFile source;
    ASSERT_TRUE(source.Open(path, EFileOpen::Read)) << FileErrorText(errno);
    CFileStatus written;
    ASSERT_TRUE(LookAtEntry(path, written));
    // Time stamps may be kept to a clock tick of a few milliseconds: the change must come in
    // a later tick than the file's creation for its change time to differ.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));

    // The change comes after the first look at the file, as if it were written meanwhile.
    const auto change = [&] {
        switch (GetParam().eChange) {
            case EChange::None:
                break;
            case EChange::RewrittenInPlace: {
                // Same size, and the modification time put back: only the change time tells.
                {
                    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
                    file.seekp(100000);
                    file.write("MIDDLE", 6);
                    ASSERT_TRUE(file.good());
                }
                corvanel::test::SetModificationTime(path, written.nModifiedNs);
                CFileStatus after;
                ASSERT_TRUE(LookAtEntry(path, after));
                ASSERT_EQ(after.nModifiedNs, written.nModifiedNs);
                break;
            }
            case EChange::Appended:
                std::ofstream(path, std::ios::binary | std::ios::app) << "more";
                break;
            case EChange::CutShort:
                fs::resize_file(path, 1000);
                break;
        }
    };
    CPlatformFile snapshot;
    errno = 0;
    const bool taken = TakeFileSnapshot(source, snapshot, change);
    source.Close();
    if (!GetParam().bTaken) {
        EXPECT_FALSE(taken);
        EXPECT_EQ(errno, EAGAIN);
        EXPECT_FALSE(snapshot.IsOpen());
        return;
    }
    ASSERT_TRUE(taken) << FileErrorText(errno);
    EXPECT_TRUE(ReadAll(snapshot) == kContent);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, SnapshotWhileTheFileChanges,
    ::testing::Values(CChangeCase{"Unchanged", EChange::None, true},
                      CChangeCase{"RewrittenInPlace", EChange::RewrittenInPlace, false},
                      CChangeCase{"Appended", EChange::Appended, false},
                      CChangeCase{"CutShort", EChange::CutShort, false}),
    [](const ::testing::TestParamInfo<CChangeCase>& param) { return param.param.pszName; });

TEST(Snapshot, StaysAsTakenWhenTheFileChangesLater) {
    CTempDir dir;
    const fs::path path = dir.Write("image", kContent);
    CPlatformFile source;
    ASSERT_TRUE(source.Open(path, EFileOpen::Read));
    CPlatformFile snapshot;
    ASSERT_TRUE(TakeFileSnapshot(source, snapshot)) << FileErrorText(errno);
    source.Close();

    dir.Write("image", "something else");
    EXPECT_TRUE(ReadAll(snapshot) == kContent);
    fs::remove(path);
    EXPECT_TRUE(ReadAll(snapshot) == kContent);
}

}  // namespace
