#include "cli/PortChoice.h"

#include <vector>

#include "app/Settings.h"
#include "app/StringTable.h"
#include "cli/PhaseObserver.h"
#include "cli/StopSignals.h"
#include "cli/ToolOutput.h"
#include "serial/ComName.h"
#include "serial/PortCatalogue.h"

namespace {

/// The problems of a port listing, one per line, on one line.
std::string OnOneLine(std::string problem) {
    for (std::size_t at = problem.find('\n'); at != std::string::npos;
         at = problem.find('\n', at)) {
        problem.replace(at, 1, "; ");
    }
    return problem;
}

std::string Named(const CPortInfo& port) {
    return port.EntryText() + " " + port.strDevice;
}

}  // namespace

bool CheckPortName(const std::string& value, std::string& problem) {
    if (IsDevicePath(value) || ComNumberFromName(value) != 0) {
        return true;
    }
    problem = "bad port '" + TerminalText(value) + "' (COMn or a device path)";
    return false;
}

bool ChooseWritePort(const std::string& given, const CPhaseContext& context, CChosenPort& port) {
    port = CChosenPort();
    std::string problem;
    if (given.empty()) {
        port.nCom = ReadComPort(DefaultSettingsPath());
        if (port.nCom == 0) {
            context.observer.OnLog(LoadText(IDS_SET_COM_PORT));
            context.observer.OnNote(std::string(context.pszCommand) +
                                    ": no COM port in the settings; give --port COMn or a "
                                    "device path");
            return false;
        }
        port.strName = "COM" + std::to_string(port.nCom);
    } else if (!CheckPortName(given, problem)) {
        context.observer.OnNote(std::string(context.pszCommand) + ": " + problem);
        return false;
    } else if (IsDevicePath(given)) {
        // The log line names its COM number as the port lists do; no port is opened to learn
        // it.
        port.strName = given;
        port.strDevice = given;
        port.nCom = ComNumberOfDevice(*SystemPortCatalogue(), given);
    } else {
        port.strName = given;
        port.nCom = ComNumberFromName(given);
    }
    return true;
}

namespace {

/// The one present port listed as the controller's, named in a note; `mode` says in which mode
/// to connect it when there is none. False when not exactly one is present, said in a note.
bool ChooseControllerPort(const CPhaseContext& context, const char* mode, CChosenPort& port) {
    std::string problem;
    std::vector<CPortInfo> candidates;
    for (const CPortInfo& listed : SystemPortCatalogue()->ListPorts(&problem, nullptr)) {
        if (listed.strDescription == kControllerDescription) {
            candidates.push_back(listed);
        }
    }
    const std::string command = context.pszCommand;
    if (candidates.size() == 1) {
        context.observer.OnNote(command + ": port " + TerminalText(Named(candidates[0])));
        port = {candidates[0].strDevice, candidates[0].nCom, candidates[0].strDevice};
        return true;
    }
    problem = OnOneLine(problem);
    if (candidates.empty()) {
        context.observer.OnNote(command + ": no \"" + kControllerDescription +
                                "\" port is present; connect the controller in " + mode +
                                " mode or give --port COMn|DEVICE" + (problem.empty() ? "" : "; ") +
                                TerminalText(problem));
        return false;
    }
    std::string names;
    for (const CPortInfo& candidate : candidates) {
        names += (names.empty() ? "" : ", ") + Named(candidate);
    }
    context.observer.OnNote(command + ": several controller ports (" + TerminalText(names) +
                            "); choose one with --port");
    return false;
}

}  // namespace

bool ChooseRegisterPort(const std::string& given, const CPhaseContext& context, CChosenPort& port) {
    port = CChosenPort();
    port.strName = given;
    if (!given.empty() || context.stop.StopRequested()) {
        return true;
    }
    return ChooseControllerPort(context, "normal", port);
}

bool ChooseUpdatePort(const std::string& given, const CPhaseContext& context, CChosenPort& port) {
    if (!given.empty()) {
        return ChooseWritePort(given, context, port);
    }
    port = CChosenPort();
    // A run asked to stop already looks for none: its write ends cancelled before the start.
    if (context.stop.StopRequested()) {
        return true;
    }
    return ChooseControllerPort(context, "update", port);
}
