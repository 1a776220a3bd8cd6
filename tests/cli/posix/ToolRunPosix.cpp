// A run of the corvanel tool on POSIX systems: fork and exec, the output to a file or a pipe.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "tests/cli/ToolRun.h"

namespace corvanel::test {

struct CToolRun::CProcess {
    bool bPiped = false;  ///< EToolOut::Pipe
    int nPipeFd = -1;     ///< its reading end
    std::thread reader;
    std::string strPiped;

    /// Reads the pipe to its end: every writer (the tool) has gone.
    void Drain() {
        if (reader.joinable()) {
            reader.join();
        }
    }
};

CToolRun::CToolRun(const CTempDir& dir, const std::vector<std::string>& args, EToolOut out,
                   const std::filesystem::path& input, EToolStart start)
    : m_outPath(dir.Path() / "out"),
      m_errPath(dir.Path() / "err"),
      m_pProcess(std::make_unique<CProcess>()) {
    const std::string program = (BinDir() / "cli" / "corvanel").string();
    const std::string inputPath = input.empty() ? std::string("/dev/null") : input.string();
    const std::string config = (dir.Path() / "config").string();
    const std::string state = (dir.Path() / "state").string();
    const std::string cwd = dir.Path().string();
    // The reading end is closed before the tool starts, so its first write already fails.
    int pipeFds[2] = {-1, -1};
    const bool closedPipe = out == EToolOut::ClosedPipe || out == EToolOut::ClosedPipeNoSigpipe;
    if (closedPipe && pipe(pipeFds) == 0) {
        close(pipeFds[0]);
    }
    // An open pipe's ends are not inherited by other programs started meanwhile: the reader
    // sees the end when the tool has gone.
    if (out == EToolOut::Pipe) {
        EXPECT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
    }
    // Blocked before the fork, so that a signal sent the moment fork returns already finds
    // them blocked in the child; this thread lets them through again at once.
    sigset_t stops;
    sigemptyset(&stops);
    for (int stop : {SIGINT, SIGTERM, SIGHUP}) {
        sigaddset(&stops, stop);
    }
    sigset_t before;
    if (start == EToolStart::StopSignalsBlocked) {
        pthread_sigmask(SIG_BLOCK, &stops, &before);
    }
    m_pid = fork();
    if (m_pid != 0 && start == EToolStart::StopSignalsBlocked) {
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
    }
    if (m_pid == 0) {
        // The default image is looked for in the current directory.
        if (chdir(cwd.c_str()) != 0) {
            _exit(126);
        }
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        setenv("XDG_STATE_HOME", state.c_str(), 1);
        const int in = open(inputPath.c_str(), O_RDONLY);
        int outFd = -1;
        if (closedPipe) {
            outFd = pipeFds[1];
            // Dispositions set to default or ignored survive exec.
            signal(SIGPIPE, out == EToolOut::ClosedPipe ? SIG_DFL : SIG_IGN);
        } else if (out == EToolOut::Pipe) {
            outFd = pipeFds[1];
        } else if (out == EToolOut::DevFull) {
            outFd = open("/dev/full", O_WRONLY);
        } else {
            outFd = open(m_outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        }
        const int err = open(m_errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (start == EToolStart::InputClosed) {
            close(0);
        } else {
            dup2(in, 0);
        }
        dup2(outFd, 1);
        dup2(err, 2);

        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& arg : args) {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    if (closedPipe || out == EToolOut::Pipe) {
        close(pipeFds[1]);
    }
    if (out == EToolOut::Pipe) {
        m_pProcess->bPiped = true;
        m_pProcess->nPipeFd = pipeFds[0];
        m_pProcess->reader = std::thread([process = m_pProcess.get()] {
            char buffer[4096];
            ssize_t got = 0;
            while ((got = read(process->nPipeFd, buffer, sizeof buffer)) > 0) {
                process->strPiped.append(buffer, static_cast<std::size_t>(got));
            }
            close(process->nPipeFd);
        });
    }
}

CToolRun::~CToolRun() {
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        Wait();
    }
    m_pProcess->Drain();
}

void CToolRun::Signal(int signal) const {
    if (m_pid > 0) {
        kill(m_pid, signal);
    }
}

int CToolRun::Wait() {
    int status = 0;
    if (m_pid > 0 && waitpid(m_pid, &status, 0) == m_pid) {
        if (WIFEXITED(status)) {
            m_nExit = WEXITSTATUS(status);
        } else if (WIFSIGNALED(status)) {
            m_nSignal = WTERMSIG(status);
        }
    }
    m_pid = -1;
    m_pProcess->Drain();
    return m_nExit;
}

int CToolRun::WaitFor(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (m_pid > 0) {
        int status = 0;
        const pid_t ended = waitpid(m_pid, &status, WNOHANG);
        if (ended == m_pid || ended < 0) {
            m_nExit = ended == m_pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            m_pid = -1;
            m_pProcess->Drain();
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return kStillRunning;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return m_nExit;
}

bool CToolRun::WaitUntilItCatches(int signal, std::chrono::milliseconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (m_pid > 0) {
        // Read, never signalled: a look at a process that has ended harms nothing. Only the
        // tool itself counts, not the child between fork and exec.
        std::ifstream status("/proc/" + std::to_string(m_pid) + "/status");
        bool tool = false;
        std::string line;
        while (std::getline(status, line)) {
            if (line == "Name:\tcorvanel") {
                tool = true;
            } else if (tool && line.rfind("SigCgt:", 0) == 0) {
                const unsigned long long caught = std::stoull(line.substr(7), nullptr, 16);
                if (((caught >> (signal - 1)) & 1u) != 0) {
                    return true;
                }
            }
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

std::string CToolRun::Out() const {
    if (!m_pProcess->bPiped) {
        return ReadFile(m_outPath);
    }
    m_pProcess->Drain();
    return m_pProcess->strPiped;
}

}  // namespace corvanel::test
