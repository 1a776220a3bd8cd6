// The file layer's Windows cases: sharing with other programs' handles, the private copy.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "app/AtomicFile.h"
#include "app/PlatformFile.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using corvanel::test::CTempDir;
using corvanel::test::ReadFile;

/// A handle of another program's kind: reading, sharing reading and writing but not deletion
/// (as the C run time's fopen shares a file).
class CForeignReader {
  public:
    explicit CForeignReader(const fs::path& file)
        : m_hFile(CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
    ~CForeignReader() { Close(); }
    CForeignReader(const CForeignReader&) = delete;
    CForeignReader& operator=(const CForeignReader&) = delete;
    bool IsOpen() const { return m_hFile != INVALID_HANDLE_VALUE; }
    void Close() {
        if (IsOpen()) {
            CloseHandle(m_hFile);
            m_hFile = INVALID_HANDLE_VALUE;
        }
    }

  private:
    HANDLE m_hFile;
};

// A program that holds the file without letting it be deleted keeps it from being replaced:
// the write says so, the file keeps its content, no temporary file of ours is left, and the
// next write succeeds once the file is free. (Wine's ReplaceFileW leaves an empty "rf*.tmp"
// of its own behind when it fails; Windows' does not.)
TEST(RenameOver, AFileHeldWithoutDeleteSharingIsKeptAndTheFailureSaid) {
    CTempDir dir;
    const fs::path file = dir.Write("settings.ini", "old content");
    CForeignReader reader(file);
    ASSERT_TRUE(reader.IsOpen());

    const CStatus held = WriteFileAtomically(file, "new content");
    EXPECT_FALSE(held);
    EXPECT_NE(held.Text().find(file.string()), std::string::npos) << held.Text();
    EXPECT_EQ(ReadFile(file), "old content");
    for (const fs::directory_entry& entry : fs::directory_iterator(dir.Path())) {
        EXPECT_NE(entry.path().filename().string().rfind(".settings.ini.tmp.", 0), 0u)
            << entry.path().string();
    }

    reader.Close();
    const CStatus written = WriteFileAtomically(file, "new content");
    ASSERT_TRUE(written) << written.Text();
    EXPECT_EQ(ReadFile(file), "new content");
}

// The private copy lives in the user's temporary folder only while it is open, and nobody
// can open it by its name meanwhile.
TEST(CreatePrivateTemporary, CannotBeOpenedByNameAndGoesWhenClosed) {
    CTempDir dir;
    const corvanel::test::CScopedEnv tmp("TMP", (dir.Path() / "").string());
    const corvanel::test::CScopedEnv temp("TEMP", (dir.Path() / "").string());
    CPlatformFile copy;
    ASSERT_TRUE(copy.CreatePrivateTemporary()) << FileErrorText(errno);
    std::size_t entries = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir.Path())) {
        ++entries;
        const HANDLE other = CreateFileW(entry.path().c_str(), GENERIC_READ,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_EQ(other, INVALID_HANDLE_VALUE) << entry.path().string();
        if (other != INVALID_HANDLE_VALUE) {
            CloseHandle(other);
        }
    }
    EXPECT_EQ(entries, 1u);
    copy.Close();
    EXPECT_TRUE(fs::is_empty(dir.Path()));
}

}  // namespace
