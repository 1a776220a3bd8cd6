#include "tests/cli/ToolRun.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace corvanel::test {

CToolRun::CToolRun(const CTempDir& dir, const std::vector<std::string>& args, EToolOut out,
                   const std::filesystem::path& input)
    : m_outPath(dir.Path() / "out"), m_errPath(dir.Path() / "err") {
    const std::string program = (BinDir() / "cli" / "corvanel").string();
    const std::string inputPath = input.empty() ? std::string("/dev/null") : input.string();
    const std::string config = (dir.Path() / "config").string();
    const std::string state = (dir.Path() / "state").string();
    const std::string cwd = dir.Path().string();
    // The reading end is closed before the tool starts, so its first write already fails.
    int pipeFds[2] = {-1, -1};
    const bool piped = out == EToolOut::ClosedPipe || out == EToolOut::ClosedPipeNoSigpipe;
    if (piped && pipe(pipeFds) == 0) {
        close(pipeFds[0]);
    }
    m_pid = fork();
    if (m_pid == 0) {
        // The default image is looked for in the current directory.
        if (chdir(cwd.c_str()) != 0) {
            _exit(126);
        }
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        setenv("XDG_STATE_HOME", state.c_str(), 1);
        const int in = open(inputPath.c_str(), O_RDONLY);
        int outFd = -1;
        if (piped) {
            outFd = pipeFds[1];
            // Dispositions set to default or ignored survive exec.
            signal(SIGPIPE, out == EToolOut::ClosedPipe ? SIG_DFL : SIG_IGN);
        } else if (out == EToolOut::DevFull) {
            outFd = open("/dev/full", O_WRONLY);
        } else {
            outFd = open(m_outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        }
        const int err = open(m_errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(in, 0);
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
    if (piped) {
        close(pipeFds[1]);
    }
}

CToolRun::~CToolRun() {
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        Wait();
    }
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
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return kStillRunning;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return m_nExit;
}

std::string SmallImage() {
    std::string text = ":02000004FFF803\n";
    for (int i = 0; i < 40; ++i) {
        unsigned sum =
            0x10 + static_cast<unsigned>(i * 16 >> 8) + static_cast<unsigned>(i * 16 & 0xFF);
        char line[64];
        std::snprintf(line, sizeof line, ":10%04X00", i * 16);
        std::string record = line;
        for (int b = 0; b < 16; ++b) {
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02X", (i + b) & 0xFF);
            record += hex;
            sum += static_cast<unsigned>((i + b) & 0xFF);
        }
        std::snprintf(line, sizeof line, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
        text += record + line;
    }
    return text + ":00000001FF\n";
}

std::vector<CJsonValue> RunRecords(const CTempDir& dir) {
    std::vector<CJsonValue> records;
    const std::string text = ReadFile(dir.Path() / "state" / "CorvanelGUI" / "runs.jsonl");
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        CJsonValue value;
        EXPECT_TRUE(ParseJson(std::string_view(text).substr(at, end - at), value))
            << "record at byte " << at;
        records.push_back(value);
        at = end + 1;
    }
    return records;
}

}  // namespace corvanel::test
