// The one-copy rule's Linux cases: the lock file's folder, its mode, a crash of its holder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "app/SingleInstance.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using corvanel::test::CScopedEnv;
using corvanel::test::CTempDir;
using EResult = CSingleInstance::EResult;

unsigned ModeOf(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777u;
}

/// A private runtime folder and a configuration home, both in a fresh temporary folder.
class SingleInstanceTest : public ::testing::Test {
  protected:
    SingleInstanceTest() {
        ::mkdir(RuntimeDir().c_str(), 0700);
        ::chmod(RuntimeDir().c_str(), 0700);
    }
    fs::path RuntimeDir() const { return m_root.Path() / "run"; }
    fs::path ConfigDir() const { return m_root.Path() / "config" / "CorvanelGUI"; }

    CTempDir m_root;
    CScopedEnv m_runtime{"XDG_RUNTIME_DIR", RuntimeDir().string()};
    CScopedEnv m_config{"XDG_CONFIG_HOME", (m_root.Path() / "config").string()};
};

TEST_F(SingleInstanceTest, LockFileAndSocketAreInThePrivateRuntimeFolder) {
    CSingleInstance first;
    ASSERT_EQ(first.TryAcquire(), EResult::Acquired);
    EXPECT_EQ(first.LockPath(), RuntimeDir() / "CorvanelGUI.lock");
    EXPECT_EQ(first.SocketPath(), RuntimeDir() / "CorvanelGUI.sock");
    EXPECT_EQ(ModeOf(first.LockPath()), 0600u);

    CSingleInstance second;
    EXPECT_EQ(second.TryAcquire(), EResult::HeldElsewhere);
    EXPECT_EQ(second.SocketPath(), first.SocketPath());
}

/// A child process that takes the lock, reports the outcome and then waits to be killed.
class CLockingChild {
  public:
    CLockingChild() {
        int fds[2];
        if (::pipe(fds) != 0) {
            return;
        }
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(fds[0]);
            CSingleInstance lock;
            const char outcome = lock.TryAcquire() == EResult::Acquired ? 'A' : 'F';
            (void)!::write(fds[1], &outcome, 1);
            for (;;) {
                ::pause();
            }
        }
        ::close(fds[1]);
        if (m_pid > 0 && ::read(fds[0], &m_cOutcome, 1) != 1) {
            m_cOutcome = '?';
        }
        ::close(fds[0]);
    }
    ~CLockingChild() { Kill(); }
    CLockingChild(const CLockingChild&) = delete;
    CLockingChild& operator=(const CLockingChild&) = delete;

    /// True when the child runs and holds the lock.
    bool Holds() const { return m_pid > 0 && m_cOutcome == 'A'; }

    /// Ends the child as a crash would (SIGKILL, no clean-up) and reaps it.
    void Kill() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }

  private:
    pid_t m_pid = -1;
    char m_cOutcome = '?';
};

TEST_F(SingleInstanceTest, ChildHoldsItUntilKilledAndLeavesNoStaleLock) {
    CLockingChild child;
    ASSERT_TRUE(child.Holds());
    CSingleInstance mine;
    EXPECT_EQ(mine.TryAcquire(), EResult::HeldElsewhere);

    child.Kill();
    ASSERT_TRUE(fs::exists(RuntimeDir() / "CorvanelGUI.lock"));  // left behind by the crash
    EXPECT_EQ(mine.TryAcquire(), EResult::Acquired);
}

struct CFallbackCase {
    const char* name;
    /// Value of XDG_RUNTIME_DIR for the case (nullopt: unset), made inside `root`.
    std::optional<std::string> (*makeRuntime)(const fs::path& root);
};

class SingleInstanceFallbackTest : public SingleInstanceTest,
                                   public ::testing::WithParamInterface<CFallbackCase> {};

TEST_P(SingleInstanceFallbackTest, UnusableRuntimeFolderFallsBackToPrivateConfigFolder) {
    const CScopedEnv runtime("XDG_RUNTIME_DIR", GetParam().makeRuntime(m_root.Path()));
    ASSERT_FALSE(fs::exists(ConfigDir()));

    CSingleInstance lock;
    std::string error;
    ASSERT_EQ(lock.TryAcquire(&error), EResult::Acquired) << error;
    EXPECT_EQ(lock.LockPath(), ConfigDir() / "CorvanelGUI.lock");
    EXPECT_EQ(lock.SocketPath(), ConfigDir() / "CorvanelGUI.sock");
    EXPECT_EQ(ModeOf(ConfigDir()), 0700u);
    EXPECT_EQ(ModeOf(ConfigDir().parent_path()), 0700u);
}

std::optional<std::string> MakeFolder(const fs::path& root, unsigned mode) {
    const fs::path dir = root / "other-run";
    ::mkdir(dir.c_str(), 0700);
    ::chmod(dir.c_str(), mode);
    return dir.string();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SingleInstanceFallbackTest,
    ::testing::Values(
        CFallbackCase{"Unset", [](const fs::path&) { return std::optional<std::string>(); }},
        CFallbackCase{"Empty", [](const fs::path&) { return std::optional<std::string>(""); }},
        CFallbackCase{"Relative",
                      [](const fs::path&) { return std::optional<std::string>("run"); }},
        CFallbackCase{"Missing",
                      [](const fs::path& root) {
                          return std::optional<std::string>((root / "absent").string());
                      }},
        CFallbackCase{"AFile",
                      [](const fs::path& root) {
                          const fs::path file = root / "file";
                          ::close(::open(file.c_str(), O_WRONLY | O_CREAT, 0600));
                          return std::optional<std::string>(file.string());
                      }},
        CFallbackCase{"WritableByAll", [](const fs::path& root) { return MakeFolder(root, 0777); }},
        CFallbackCase{"WritableByGroup",
                      [](const fs::path& root) { return MakeFolder(root, 0770); }},
        CFallbackCase{"OwnedBySomeoneElse",
                      [](const fs::path& root) {
                          if (::geteuid() != 0) {
                              return std::optional<std::string>("/");  // root's, not ours
                          }
                          std::optional<std::string> dir = MakeFolder(root, 0700);
                          EXPECT_EQ(::chown(dir->c_str(), 65534, 65534), 0);
                          return dir;
                      }}),
    [](const auto& param) { return std::string(param.param.name); });

struct CUnavailableCase {
    const char* name;
    /// Spoils the set-up inside `root` so that no lock can be made.
    void (*spoil)(const fs::path& root);
};

class SingleInstanceUnavailableTest : public SingleInstanceTest,
                                      public ::testing::WithParamInterface<CUnavailableCase> {};

TEST_P(SingleInstanceUnavailableTest, NoLockIsReportedWithItsReason) {
    GetParam().spoil(m_root.Path());

    CSingleInstance lock;
    std::string error;
    EXPECT_EQ(lock.TryAcquire(&error), EResult::Unavailable);
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(lock.IsHeld());
    EXPECT_FALSE(fs::exists(m_root.Path() / "elsewhere"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SingleInstanceUnavailableTest,
    ::testing::Values(CUnavailableCase{"ConfigHomeIsAFile",
                                       [](const fs::path& root) {
                                           ::unsetenv("XDG_RUNTIME_DIR");
                                           ::close(::open((root / "config").c_str(),
                                                          O_WRONLY | O_CREAT, 0600));
                                       }},
                      CUnavailableCase{"ConfigFolderWritableByAll",
                                       [](const fs::path& root) {
                                           ::unsetenv("XDG_RUNTIME_DIR");
                                           fs::create_directories(root / "config" / "CorvanelGUI");
                                           ::chmod((root / "config" / "CorvanelGUI").c_str(), 0777);
                                       }},
                      // A planted symlink must not make us create or lock a file somewhere else.
                      CUnavailableCase{"LockFileIsASymlink",
                                       [](const fs::path& root) {
                                           fs::create_symlink(root / "elsewhere",
                                                              root / "run" / "CorvanelGUI.lock");
                                       }}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
