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
// A line "restart K" restarts controller K alone (`which`); 0 stands for all of them.
EInput ReadInput(bool keys, std::string& pending, unsigned& which) {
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
            which = 0;
        } else if (pending.starts_with("restart ") && pending.size() <= 11 &&
                   pending.find_first_not_of("0123456789", 8) == std::string::npos &&
                   pending.size() > 8) {
            result = EInput::Restart;
            which = static_cast<unsigned>(std::stoul(pending.substr(8)));
        } else if (pending == "quit") {
            return EInput::Quit;
        }
        pending.clear();
    }
    return result;
}

// The controllers of the run, each with its registry and its own thread.
class CControllers {
  public:
    /// Makes a simulator for each controller the options ask for; its lines go to standard
    /// output and the trace file under `output`.
    void Make(const CSimOptions& options, std::mutex& output, std::ofstream& traceFile) {
        std::vector<CSimConfig> configs = ControllerConfigs(options, static_cast<long>(getpid()));
        if (configs.size() > 1 && !options.m_config.m_portDir.empty()) {
            // Each controller's folder goes inside the one given.
            std::error_code ignored;
            std::filesystem::create_directories(options.m_config.m_portDir, ignored);
        }
        const bool quiet = options.m_bQuiet;
        for (std::size_t k = 0; k < configs.size(); ++k) {
            CSimConfig& config = configs[k];
            // Lines of several controllers are told apart by their number.
            const std::string tag = configs.size() > 1 ? "[" + std::to_string(k + 1) + "] " : "";
            config.m_onEvent = [&output, quiet, tag](const std::string& line) {
                if (!quiet) {
                    std::lock_guard<std::mutex> lock(output);
                    std::cout << tag << line << std::endl;
                }
            };
            config.m_onTrace = [&output, &traceFile, quiet, tag](const std::string& line) {
                std::lock_guard<std::mutex> lock(output);
                if (traceFile.is_open()) {
                    traceFile << tag << line << std::endl;
                } else if (!quiet) {
                    std::cout << "  " << tag << line << std::endl;
                }
            };
            if (!options.m_bNoRegister) {
                // One each: every controller's entries are edited from its own thread.
                m_registries.push_back(std::make_unique<CSimComRegistry>(
                    options.m_registryPath.empty() ? CComRegistry::DefaultPath()
                                                   : options.m_registryPath));
                config.m_pRegistry = m_registries.back().get();
            }
            m_simulators.push_back(std::make_unique<CSimulator>(std::move(config)));
        }
    }
    /// Starts them all; false with `error`, the ones started stopped again.
    bool Start(std::string* error) {
        for (std::unique_ptr<CSimulator>& simulator : m_simulators) {
            if (!simulator->Start(error)) {
                Stop();
                return false;
            }
        }
        return true;
    }
    /// The Restart key at controller `which` (from 1), or at every one for 0.
    void Restart(unsigned which) {
        for (std::size_t k = 0; k < m_simulators.size(); ++k) {
            if (which == 0 || which == k + 1) {
                m_simulators[k]->Restart();
            }
        }
    }
    void Stop() {
        for (std::unique_ptr<CSimulator>& simulator : m_simulators) {
            simulator->Stop();
        }
    }
    std::size_t Count() const { return m_simulators.size(); }

  private:
    std::vector<std::unique_ptr<CSimComRegistry>> m_registries;  // outlive the simulators
    std::vector<std::unique_ptr<CSimulator>> m_simulators;
};

// Follows the signals and standard input until one of them ends the run.
void RunUntilEnd(int signalHandle, const CKeyMode& keyMode, CControllers& controllers) {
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
                    controllers.Restart(0);
                } else {
                    running = false;
                }
            }
        }
        if (watchInput && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            unsigned which = 0;
            switch (ReadInput(keyMode.Active(), pending, which)) {
                case EInput::Restart:
                    controllers.Restart(which);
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
    CControllers controllers;
    controllers.Make(options, outputMutex, traceFile);
    CKeyMode keyMode;
    if (!controllers.Start(&error)) {
        std::cerr << "corvanel-sim: " << error << "\n";
        return 1;
    }
    if (!options.m_bQuiet) {
        std::lock_guard<std::mutex> lock(outputMutex);
        std::cout << (keyMode.Active() ? "Press r to restart the controller"
                                       : "Write \"restart\" to restart the controller")
                  << (controllers.Count() > 1 ? "s (\"restart K\" for controller K alone)" : "")
                  << (keyMode.Active() ? ", q to end.\n" : ", \"quit\" to end.\n") << std::flush;
    }
    RunUntilEnd(signalHandle, keyMode, controllers);
    controllers.Stop();
    close(signalHandle);
    return 0;
}
