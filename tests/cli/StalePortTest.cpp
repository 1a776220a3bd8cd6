// The tools against what a killed program leaves in the configuration folder: corvanel-sim's
// registry entry and port link after a SIGKILL, and a FIFO where the registry or the settings
// file should be. Every program runs as a process of its own with a private configuration
// folder, port folder and (empty) sysfs tree.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>
#include <utility>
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
        const std::string state = (dir / "state").string();
        m_pid = fork();
        if (m_pid == 0) {
            if (chdir(dir.c_str()) != 0) {
                _exit(126);
            }
            setenv("XDG_CONFIG_HOME", config.c_str(), 1);
            setenv("XDG_STATE_HOME", state.c_str(), 1);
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
        if (m_pid <= 0) {
            return;  // kill(-1) would reach every process
        }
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

/// A pseudo-terminal of some other program: its master side and its slave held open.
struct CTerminal {
    int hMaster = -1;
    int hSlave = -1;
    std::string strSlave;
    ~CTerminal() {
        for (int handle : {hSlave, hMaster}) {
            if (handle >= 0) {
                close(handle);
            }
        }
    }
};

class StalePortTest : public ::testing::Test {
  protected:
    StalePortTest() { fs::create_directories(m_dir.Path() / "sys" / "class" / "tty"); }

    std::string Tool() const { return (BinDir() / "cli" / "corvanel").string(); }
    std::string Sim() const { return (BinDir() / "sim" / "corvanel-sim").string(); }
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

    /// Waits until `corvanel ports` lists the port behind `link`, and gives its COM number
    /// (0 when that does not happen).
    int WaitForListed(const fs::path& link) {
        const std::regex row("COM([0-9]+) +" + link.string() + " ");
        const auto guard = std::chrono::steady_clock::now() + kGuard;
        while (std::chrono::steady_clock::now() < guard) {
            std::smatch match;
            if (RunTool({"ports"}) == 0 && std::regex_search(m_strOut, match, row)) {
                return std::stoi(match[1].str());
            }
            std::this_thread::sleep_for(10ms);
        }
        return 0;
    }

    static bool WaitForPath(const fs::path& path) {
        const auto guard = std::chrono::steady_clock::now() + kGuard;
        std::error_code ec;
        while (!fs::exists(path, ec) && std::chrono::steady_clock::now() < guard) {
            std::this_thread::sleep_for(10ms);
        }
        return fs::exists(path, ec);
    }

    CTempDir m_dir;
    std::string m_strOut;
    std::string m_strErr;
};

// Opens pseudo-terminals until one gets the slave `wanted` (the lowest free number is handed
// out first, so the one just freed comes soon); false when another program took it first.
bool TakeTerminal(const std::string& wanted, CTerminal& terminal) {
    std::vector<int> others;
    bool found = false;
    for (int i = 0; i < 64 && !found; ++i) {
        const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        char name[128];
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 ||
            ptsname_r(master, name, sizeof name) != 0) {
            if (master >= 0) {
                close(master);
            }
            break;
        }
        if (wanted == name) {
            terminal.hMaster = master;
            terminal.strSlave = name;
            found = true;
        } else {
            others.push_back(master);
        }
    }
    for (int master : others) {
        close(master);
    }
    if (found) {
        terminal.hSlave = open(terminal.strSlave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        fcntl(terminal.hMaster, F_SETFL, fcntl(terminal.hMaster, F_GETFL) | O_NONBLOCK);
    }
    return found && terminal.hSlave >= 0;
}

bool SameLineSettings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && cfgetispeed(&a) == cfgetispeed(&b) &&
           cfgetospeed(&a) == cfgetospeed(&b);
}

TEST_F(StalePortTest, KilledSimulatorsEntryLeadsNowhereAndIsClearedByTheNextSimulator) {
    const fs::path ports = m_dir.Path() / "ports";
    const fs::path link = ports / "update";
    CProcess sim(m_dir.Path(), "sim", {Sim(), "--port-dir", ports.string(), "--quiet"});
    const int com = WaitForListed(link);
    ASSERT_GT(com, 0) << m_strOut << m_strErr;
    const std::string name = "COM" + std::to_string(com);
    const std::string pts = fs::read_symlink(link).string();

    sim.Signal(SIGKILL);
    ASSERT_TRUE(fs::is_symlink(link)) << "a killed simulator cannot remove its link";
    CTerminal other;
    if (!TakeTerminal(pts, other)) {
        GTEST_SKIP() << "another program took " << pts << " first";
    }
    termios before{};
    ASSERT_EQ(tcgetattr(other.hSlave, &before), 0);

    EXPECT_EQ(RunTool({"ports"}), 0) << m_strErr;
    EXPECT_EQ(m_strOut.find(link.string()), std::string::npos) << m_strOut;
    EXPECT_EQ(m_strOut.find("(" + name + ")"), std::string::npos) << m_strOut;

    m_dir.Write("image.hex", SmallImage());
    EXPECT_EQ(RunTool({"write", "--port", name, "--quiet", "image.hex"}), 20) << m_strOut;
    EXPECT_NE(m_strErr.find(name + ": not found"), std::string::npos) << m_strErr;
    char byte = 0;
    EXPECT_EQ(read(other.hMaster, &byte, 1), -1) << "bytes were written into " << pts;
    termios after{};
    ASSERT_EQ(tcgetattr(other.hSlave, &after), 0);
    EXPECT_TRUE(SameLineSettings(before, after)) << "the line settings of " << pts << " changed";

    // A simulator elsewhere clears the dead one's entries from the registry ...
    const fs::path ports2 = m_dir.Path() / "ports2";
    CProcess sim2(m_dir.Path(), "sim2", {Sim(), "--port-dir", ports2.string(), "--quiet"});
    ASSERT_GT(WaitForListed(ports2 / "update"), 0) << m_strOut << m_strErr;
    const std::string registry = ReadFile(Registry());
    EXPECT_EQ(registry.find("\"" + link.string() + "\""), std::string::npos) << registry;
    EXPECT_EQ(registry.find("\"" + (ports / "normal").string() + "\""), std::string::npos)
        << registry;
    // ... and one in its port folder clears its links, here starting in the other mode.
    CProcess sim3(m_dir.Path(), "sim3",
                  {Sim(), "--port-dir", ports.string(), "--mode", "normal", "--quiet"});
    ASSERT_TRUE(WaitForPath(ports / "normal"));
    EXPECT_FALSE(fs::is_symlink(link));
}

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
