// The tools against what a careless program may leave in the configuration folder: a FIFO
// where the registry or the settings file should be. Every program runs as a process of its
// own with a private configuration folder and (empty) sysfs tree.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/cli/ToolRun.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using corvanel::test::BinDir;
using corvanel::test::CTempDir;
using corvanel::test::ReadFile;
using corvanel::test::SmallImage;

// Only keeps a broken run from hanging the suite; nothing is timed against it.
constexpr auto kGuard = 30s;

/// A program run with its own environment, its output in files; killed when the object goes.
class CProcess {
  public:
    CProcess(const fs::path& dir, const std::string& name, const std::vector<std::string>& args) {
        m_outPath = dir / (name + ".out");
        m_errPath = dir / (name + ".err");
        const std::string config = (dir / "config").string();
        const std::string sysfs = (dir / "sys").string();
        m_pid = fork();
        if (m_pid == 0) {
            if (chdir(dir.c_str()) != 0) {
                _exit(126);
            }
            setenv("XDG_CONFIG_HOME", config.c_str(), 1);
            setenv("CORVANEL_SYSFS_ROOT", sysfs.c_str(), 1);
            const int in = open("/dev/null", O_RDONLY);
            const int out = open(m_outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int err = open(m_errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(in, 0);
            dup2(out, 1);
            dup2(err, 2);
            std::vector<char*> argv;
            for (const std::string& arg : args) {
                argv.push_back(const_cast<char*>(arg.c_str()));
            }
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
    }
    ~CProcess() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    CProcess(const CProcess&) = delete;
    CProcess& operator=(const CProcess&) = delete;

    /// Sends `signal` and, for SIGKILL, collects the process so that nothing of it remains.
    void Signal(int signal) {
        kill(m_pid, signal);
        if (signal == SIGKILL) {
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }
    /// The exit status; -1 when it did not exit by itself (then it is killed after kGuard).
    int Wait() {
        const auto guard = std::chrono::steady_clock::now() + kGuard;
        int status = 0;
        pid_t done = 0;
        while ((done = waitpid(m_pid, &status, WNOHANG)) == 0 &&
               std::chrono::steady_clock::now() < guard) {
            std::this_thread::sleep_for(10ms);
        }
        if (done == 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, &status, 0);
        }
        m_pid = -1;
        return done == 0 || !WIFEXITED(status) ? -1 : WEXITSTATUS(status);
    }
    std::string Out() const { return ReadFile(m_outPath); }
    std::string Err() const { return ReadFile(m_errPath); }

  private:
    fs::path m_outPath;
    fs::path m_errPath;
    pid_t m_pid = -1;
};

class StalePortTest : public ::testing::Test {
  protected:
    StalePortTest() { fs::create_directories(m_dir.Path() / "sys" / "class" / "tty"); }

    std::string Tool() const { return (BinDir() / "cli" / "corvanel").string(); }
    fs::path Registry() const { return m_dir.Path() / "config" / "CorvanelGUI" / "ComPorts.txt"; }
    fs::path Settings() const {
        return m_dir.Path() / "config" / "CorvanelGUI" / "BrindlecastFV01.033.ini";
    }

    /// Runs `corvanel ARGS` to its end; the exit status, output in m_strOut and m_strErr.
    int RunTool(std::vector<std::string> args) {
        args.insert(args.begin(), Tool());
        CProcess tool(m_dir.Path(), "corvanel", args);
        const int status = tool.Wait();
        m_strOut = tool.Out();
        m_strErr = tool.Err();
        return status;
    }

    CTempDir m_dir;
    std::string m_strOut;
    std::string m_strErr;
};

TEST_F(StalePortTest, FifoAsRegistryIsReportedUnreadableWithoutWaiting) {
    fs::create_directories(Registry().parent_path());
    ASSERT_EQ(mkfifo(Registry().c_str(), 0600), 0);
    EXPECT_EQ(RunTool({"ports"}), 1) << m_strOut;
    EXPECT_NE(m_strErr.find("COM registry unreadable"), std::string::npos) << m_strErr;
    EXPECT_NE(m_strErr.find("not a regular file"), std::string::npos) << m_strErr;
    struct stat info {};
    ASSERT_EQ(lstat(Registry().c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "the FIFO was replaced";
}

TEST_F(StalePortTest, FifoAsSettingsGivesNoPortWithoutWaiting) {
    fs::create_directories(Settings().parent_path());
    ASSERT_EQ(mkfifo(Settings().c_str(), 0600), 0);
    m_dir.Write("BrindlecastFV01.033.fwu", SmallImage());
    EXPECT_EQ(RunTool({"write", "--quiet"}), 2) << m_strOut;
    EXPECT_NE(m_strErr.find("no COM port in the settings"), std::string::npos) << m_strErr;
}

}  // namespace
