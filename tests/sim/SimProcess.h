#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace simtest {

// The program itself, started as a child with its standard input on a pipe.
class CSimProcess {
  public:
    /// Starts corvanel-sim with `args`; its standard output goes to `out` (none: /dev/null).
    explicit CSimProcess(const std::vector<std::string>& args,
                         const std::filesystem::path& out = {}) {
        int input[2];
        if (pipe(input) != 0) {
            return;
        }
        m_pid = fork();
        if (m_pid == 0) {
            dup2(input[0], STDIN_FILENO);
            const int output = out.empty() ? open("/dev/null", O_WRONLY)
                                           : open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(output, STDOUT_FILENO);
            std::vector<std::string> all = {CORVANEL_SIM_PROGRAM};
            all.insert(all.end(), args.begin(), args.end());
            std::vector<char*> argv;
            for (std::string& arg : all) {
                argv.push_back(arg.data());
            }
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(input[0]);
        m_hInput = input[1];
    }
    ~CSimProcess() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            Wait();
        }
        if (m_hInput >= 0) {
            close(m_hInput);
        }
    }
    CSimProcess(const CSimProcess&) = delete;
    CSimProcess& operator=(const CSimProcess&) = delete;

    bool Say(const std::string& line) {
        return write(m_hInput, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    }
    void Signal(int number) {
        if (m_pid > 0) {  // kill(-1) would reach every process
            kill(m_pid, number);
        }
    }
    // Exit status, or -1 when it did not exit normally.
    int Wait() {
        int status = 0;
        const pid_t pid = m_pid;
        m_pid = -1;
        if (pid <= 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
            return -1;
        }
        return WEXITSTATUS(status);
    }

  private:
    pid_t m_pid = -1;
    int m_hInput = -1;
};

}  // namespace simtest
