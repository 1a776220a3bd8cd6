// corvanel register: the version registration of steps 5 and 6, from a terminal or a script.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/StringTable.h"
#include "cli/Commands.h"
#include "cli/LinkTrace.h"
#include "cli/PortAdvice.h"
#include "cli/StopSignals.h"
#include "cli/ToolOutput.h"
#include "cli/ToolPlatform.h"
#include "registration/VersionRegistration.h"
#include "serial/NormalModeLink.h"
#include "serial/PortCatalogue.h"

namespace {

/// How often a wait looks for a stop request.
constexpr std::chrono::milliseconds kStopPoll{20};

/// What the controller's port is called in the port lists.
constexpr const char* kControllerDescription = "Stage Controller Usb Cdc Port";

void PrintRegisterUsage(std::FILE* out) {
    std::fputs(
        "usage: corvanel register [--port COMn|DEVICE] [--trace]\n"
        "\n"
        "Registers the firmware version 01.033 in the controller in normal mode: asks it\n"
        "whether it answers (MODE?), reads its registered version (FV_FR:) and, when that\n"
        "differs, registers 01.033 (FV_FS:01.033) and resets it (RESET:). Prints the log as the\n"
        "window shows it, line by line as it happens; a change takes about 5 seconds.\n"
        "  --port COMn|DEVICE  the controller's port in normal mode (DEVICE is a path with a\n"
        "                      '/'); without it, the one present port listed as\n"
        "                      \"Stage Controller Usb Cdc Port\" is taken\n"
        "  --trace             every command sent and every answer read, with the time since\n"
        "                      the start in microseconds, on stderr\n"
        "\n",
        out);
    std::fputs(kRegisterStopHelp, out);
    std::fputs(
        "\n"
        "Exit status: 0 registered, or already 01.033; 1 the controller did not confirm the\n"
        "new version (it was reset all the same); 12 cancelled; 20 the port cannot be opened or\n"
        "the controller does not answer MODE? (the cause on stderr); 2 bad usage, also when no\n"
        "--port is given and not exactly one controller port is present.\n",
        out);
}

/// The one present controller port, or an empty text with the reason printed.
std::string FindControllerPort() {
    std::string problem;
    std::vector<CPortInfo> candidates;
    for (const CPortInfo& port : SystemPortCatalogue()->ListPorts(&problem, nullptr)) {
        if (port.strDescription == kControllerDescription) {
            candidates.push_back(port);
        }
    }
    if (candidates.size() == 1) {
        std::fprintf(
            stderr, "corvanel register: port %s\n",
            TerminalText(candidates[0].EntryText() + " " + candidates[0].strDevice).c_str());
        return candidates[0].strDevice;
    }
    // Problems come one per line; here they follow on the same line.
    for (std::size_t at = problem.find('\n'); at != std::string::npos;
         at = problem.find('\n', at)) {
        problem.replace(at, 1, "; ");
    }
    if (candidates.empty()) {
        std::fprintf(stderr,
                     "corvanel register: no \"%s\" port is present; connect the controller in "
                     "normal mode or give --port COMn|DEVICE%s%s\n",
                     kControllerDescription, problem.empty() ? "" : "; ",
                     TerminalText(problem).c_str());
        return {};
    }
    std::string names;
    for (const CPortInfo& port : candidates) {
        names += (names.empty() ? "" : ", ") + port.EntryText() + " " + port.strDevice;
    }
    std::fprintf(stderr,
                 "corvanel register: several controller ports (%s); choose one with --port\n",
                 TerminalText(names).c_str());
    return {};
}

/// Says on stderr what the log leaves out: why the port failed or stayed silent, that it went
/// away, or that a stop request came too late to stop anything.
void ExplainEnd(ERegistrationResult result, const CNormalModeLink& link, const std::string& port,
                bool stopRequested) {
    switch (result) {
        case ERegistrationResult::Registered:
        case ERegistrationResult::NotConfirmed:
            // The run was past stopping: its own result stands, and the request is not lost
            // on the caller.
            if (stopRequested) {
                std::fputs(result == ERegistrationResult::Registered
                               ? "corvanel register: the stop request came after the version "
                                 "was registered: the registration is complete and the "
                                 "controller was reset\n"
                               : "corvanel register: the stop request came after the controller "
                                 "had answered the version write: the controller was reset\n",
                           stderr);
            }
            break;
        case ERegistrationResult::AlreadyCurrent:
        case ERegistrationResult::Cancelled:
            break;
        case ERegistrationResult::OpenFailed:
            std::fprintf(stderr, "%s\n",
                         PortFailureLine(
                             "corvanel register", link.GetLastError(), link.GetLastErrorText(),
                             link.GetLastDevice().empty() ? port : link.GetLastDevice(), "normal")
                             .c_str());
            break;
        case ERegistrationResult::NoAnswer:
            if (link.GetLastError() == ESerialError::Gone) {
                break;  // said below
            }
            std::fprintf(stderr,
                         "corvanel register: %s did not answer MODE? within 200 ms; is the "
                         "controller in normal mode (restarted after the update)?\n",
                         TerminalText(port).c_str());
            break;
        case ERegistrationResult::NoPort:
        case ERegistrationResult::Running:
            break;
    }
    if (result != ERegistrationResult::OpenFailed && link.GetLastError() == ESerialError::Gone) {
        std::fputs(
            "corvanel register: the port went away during the registration (the controller was "
            "unplugged or restarted); run the registration again once it is back\n",
            stderr);
    }
}

struct CRegisterOptions {
    std::string strPort;
    bool bPortGiven = false;
    bool bTraced = false;
    bool bHelp = false;
};

// Returns 0 when the options are good (or help is asked for), else the exit status to end with.
int ParseOptions(int argc, char** argv, CRegisterOptions& options) {
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (optionsEnded) {
            std::fprintf(stderr, "corvanel register: takes no FILE or other argument ('%s')\n",
                         TerminalText(arg).c_str());
            return kExitUsage;
        }
        if (arg == "--help" || arg == "-h") {
            options.bHelp = true;
            return 0;
        }
        if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--trace") {
            options.bTraced = true;
        } else if (arg == "--port" || arg.rfind("--port=", 0) == 0) {
            if (arg == "--port" && i + 1 >= argc) {
                std::fputs("corvanel register: --port needs COMn or a device path\n", stderr);
                return kExitUsage;
            }
            options.strPort = arg == "--port" ? argv[++i] : arg.substr(7);
            options.bPortGiven = true;
            if (options.strPort.empty()) {
                std::fputs("corvanel register: --port is empty; give COMn or a device path\n",
                           stderr);
                return kExitUsage;
            }
        } else {
            std::fprintf(stderr, "corvanel register: unknown argument '%s'\n",
                         TerminalText(arg).c_str());
            PrintRegisterUsage(stderr);
            return kExitUsage;
        }
    }
    return 0;
}

}  // namespace

int RunRegister(int argc, char** argv) {
    // Before anything else: from here on a stop request is noted and ends the run cleanly,
    // logged and recorded, never the process by the signal.
    CStopSignals signals;
    IgnoreBrokenPipe();
    CRegisterOptions options;
    if (const int status = ParseOptions(argc, argv, options); status != 0 || options.bHelp) {
        if (options.bHelp) {
            PrintRegisterUsage(stdout);
        }
        return status;
    }
    std::string port = options.strPort;
    // A run asked to stop already has no port to look for: it ends cancelled at its start.
    if (!options.bPortGiven && !signals.StopRequested()) {
        port = FindControllerPort();
        if (port.empty()) {
            return kExitUsage;
        }
    }

    CNormalModeLink link;
    CLinkTrace trace("corvanel register", stderr);
    CTracingNormalLink tracedLink(link, trace);
    CVersionRegistration run(
        options.bTraced ? static_cast<INormalLink&>(tracedLink) : link,
        [](const std::string& text) { PrintLogText(text, "corvanel register"); });
    const auto started = std::chrono::steady_clock::now();
    if (signals.StopRequested()) {
        run.Cancel();  // before the port is opened: nothing is opened or sent
    }
    // A run asked to stop ends at its next step, at most one reply wait later, so no request
    // ever has to end it at once.
    const ERegistrationResult result =
        RunRegistration(run, port, [&](std::chrono::milliseconds wait) {
            const auto end = std::chrono::steady_clock::now() + wait;
            for (;;) {
                if (signals.StopRequested()) {
                    run.Cancel();
                    if (run.WaitMayEndEarly()) {
                        return;
                    }
                }
                const auto now = std::chrono::steady_clock::now();
                if (now >= end) {
                    return;
                }
                std::this_thread::sleep_for(
                    std::min<std::chrono::steady_clock::duration>(end - now, kStopPoll));
            }
        });
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started);
    RecordRun(DescribeRegistration(run, port, "corvanel", elapsed.count()), "corvanel register");
    ExplainEnd(result, link, port, signals.StopRequested());
    return RegistrationExitStatus(result);
}
