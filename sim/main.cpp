// corvanel-sim: the virtual stage controller as a program. Everything it does lives in the
// corvanel_sim library; this file reads the command line, the restart key and the signals.

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/Version.h"
#include "sim/SimOptions.h"
#include "sim/SimPorts.h"
#include "sim/Simulator.h"

namespace {

// Single keys from a terminal on standard input, restored on the way out.
class CKeyMode {
  public:
    CKeyMode() {
        if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &m_saved) == 0) {
            termios keys = m_saved;
            keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
            keys.c_cc[VMIN] = 1;
            keys.c_cc[VTIME] = 0;
            m_bActive = tcsetattr(STDIN_FILENO, TCSANOW, &keys) == 0;
        }
    }
    ~CKeyMode() {
        if (m_bActive) {
            tcsetattr(STDIN_FILENO, TCSANOW, &m_saved);
        }
    }
    CKeyMode(const CKeyMode&) = delete;
    CKeyMode& operator=(const CKeyMode&) = delete;
    bool Active() const { return m_bActive; }

  private:
    termios m_saved{};
    bool m_bActive = false;
};

enum class EInput { None, Restart, Quit, Closed };

// Reads what standard input has: keys from a terminal, lines otherwise.
EInput ReadInput(bool keys, std::string& pending) {
    char buffer[256];
    const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
    if (got <= 0) {
        return EInput::Closed;
    }
    EInput result = EInput::None;
    for (ssize_t i = 0; i < got; ++i) {
        const char c = buffer[i];
        if (keys) {
            if (c == 'r' || c == 'R') {
                result = EInput::Restart;
            } else if (c == 'q' || c == 'Q') {
                return EInput::Quit;
            }
            continue;
        }
        if (c != '\n') {
            // A line longer than any command is no command; keep the memory bounded.
            if (pending.size() < 64) {
                pending += c;
            }
            continue;
        }
        if (!pending.empty() && pending.back() == '\r') {
            pending.pop_back();
        }
        if (pending == "restart") {
            result = EInput::Restart;
        } else if (pending == "quit") {
            return EInput::Quit;
        }
        pending.clear();
    }
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    CSimOptions options;
    std::string error;
    if (!ParseSimOptions(std::vector<std::string>(argv + 1, argv + argc), options, &error)) {
        std::cerr << "corvanel-sim: " << error << "\nTry 'corvanel-sim --help'.\n";
        return 2;
    }
    if (options.m_bHelp) {
        std::cout << SimUsage();
        return 0;
    }
    if (options.m_bVersion) {
        std::cout << VersionText("corvanel-sim");
        return 0;
    }

    // Signals arrive as readable data, so the simulator's thread never sees them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGUSR1);
    sigaddset(&signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    const int signalHandle = signalfd(-1, &signals, SFD_CLOEXEC);
    if (signalHandle < 0) {
        std::perror("corvanel-sim: signalfd");
        return 1;
    }

    std::mutex outputMutex;
    std::ofstream traceFile;
    if (!options.m_tracePath.empty()) {
        traceFile.open(options.m_tracePath, std::ios::out | std::ios::trunc);
        if (!traceFile) {
            std::cerr << "corvanel-sim: cannot write " << options.m_tracePath.string() << "\n";
            return 1;
        }
    }
    CSimConfig& config = options.m_config;
    const bool quiet = options.m_bQuiet;
    config.m_onEvent = [&](const std::string& line) {
        if (!quiet) {
            std::lock_guard<std::mutex> lock(outputMutex);
            std::cout << line << std::endl;
        }
    };
    config.m_onTrace = [&](const std::string& line) {
        std::lock_guard<std::mutex> lock(outputMutex);
        if (traceFile.is_open()) {
            traceFile << line << std::endl;
        } else if (!quiet) {
            std::cout << "  " << line << std::endl;
        }
    };
    std::unique_ptr<CSimComRegistry> registry;
    if (!options.m_bNoRegister) {
        registry = std::make_unique<CSimComRegistry>(
            options.m_registryPath.empty() ? CComRegistry::DefaultPath() : options.m_registryPath);
        config.m_pRegistry = registry.get();
    }

    CKeyMode keyMode;
    CSimulator simulator(std::move(options.m_config));
    if (!simulator.Start(&error)) {
        std::cerr << "corvanel-sim: " << error << "\n";
        return 1;
    }
    if (!quiet) {
        std::lock_guard<std::mutex> lock(outputMutex);
        std::cout << (keyMode.Active()
                          ? "Press r to restart the controller, q to end.\n"
                          : "Write \"restart\" to restart the controller, \"quit\" to end.\n")
                  << std::flush;
    }

    bool watchInput = true;
    std::string pending;
    for (bool running = true; running;) {
        pollfd fds[2] = {{signalHandle, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        if (poll(fds, watchInput ? 2 : 1, -1) < 0) {
            continue;
        }
        if (fds[0].revents & POLLIN) {
            signalfd_siginfo info{};
            if (read(signalHandle, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
                if (info.ssi_signo == SIGUSR1) {
                    simulator.Restart();
                } else {
                    running = false;
                }
            }
        }
        if (watchInput && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            switch (ReadInput(keyMode.Active(), pending)) {
                case EInput::Restart:
                    simulator.Restart();
                    break;
                case EInput::Quit:
                    running = false;
                    break;
                case EInput::Closed:
                    // No more input (a script, /dev/null): signals alone end the run.
                    watchInput = false;
                    break;
                case EInput::None:
                    break;
            }
        }
    }
    simulator.Stop();
    close(signalHandle);
    return 0;
}
