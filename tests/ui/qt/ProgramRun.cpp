#include "tests/ui/qt/ProgramRun.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <thread>

extern char** environ;

namespace corvanel::test {

namespace {

std::string NameOf(const std::string& entry) {
    return entry.substr(0, entry.find('='));
}

}  // namespace

CProgramRun::CProgramRun(const CProgramSetup& setup) : m_report(setup.driverReport) {
    std::vector<std::string> environment = setup.environment;
    if (!setup.driverReport.empty()) {
        environment.push_back("LD_PRELOAD=" CORVANEL_TEST_DRIVER);
        environment.push_back("CORVANEL_DRIVER_REPORT=" + setup.driverReport.string());
        // A sanitizer build: the driver comes before the sanitizer's run time, which it links.
        const char* asan = std::getenv("ASAN_OPTIONS");
        environment.push_back(std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") +
                              (asan != nullptr && *asan != '\0' ? ":" : "") +
                              "verify_asan_link_order=0");
    }
    std::vector<std::string> removed = setup.unset;
    for (const std::string& entry : environment) {
        removed.push_back(NameOf(entry));
    }
    std::vector<char*> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string name = NameOf(*entry);
        if (std::find(removed.begin(), removed.end(), name) == removed.end()) {
            env.push_back(*entry);
        }
    }
    for (std::string& entry : environment) {
        env.push_back(entry.data());
    }
    env.push_back(nullptr);

    std::vector<std::string> all = {CORVANEL_GUI_PROGRAM};
    all.insert(all.end(), setup.args.begin(), setup.args.end());
    std::vector<char*> argv;
    for (std::string& arg : all) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!setup.outFile.empty()) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, setup.outFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    if (!setup.workDir.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, setup.workDir.c_str());
    }
    if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), env.data()) != 0) {
        m_pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
}

CProgramRun::~CProgramRun() {
    if (m_pid > 0 && m_nExit == kStillRunning) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
}

void CProgramRun::Signal(int signal) const {
    if (m_pid > 0 && m_nExit == kStillRunning) {
        kill(m_pid, signal);
    }
}

int CProgramRun::WaitFor(std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (m_pid > 0 && m_nExit == kStillRunning) {
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_nExit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (std::chrono::steady_clock::now() >= until) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return m_nExit;
}

std::vector<std::string> CProgramRun::Report() const {
    std::vector<std::string> lines;
    std::ifstream in(m_report);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::string CProgramRun::WaitForReport(const std::string& prefix,
                                       std::chrono::milliseconds timeout) const {
    const auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        for (const std::string& line : Report()) {
            if (line.rfind(prefix, 0) == 0) {
                return line;
            }
        }
        if (std::chrono::steady_clock::now() >= until) {
            return {};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace corvanel::test
