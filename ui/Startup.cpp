#include "ui/Startup.h"

#include "app/SingleInstance.h"
#include "app/StringTable.h"
#include "app/Version.h"
#include "ui/CommandLine.h"

namespace {

constexpr const char* kUsage =
    "Usage: CorvanelGUI [/M chip|address] [/S HEX] [/C N] [FILE]\n"
    "       CorvanelGUI --help | --version\n"
    "The operator window of the stage controller's firmware update. It writes\n"
    "BrindlecastFV01.033.fwu from the folder it was started in (or a file dropped onto the\n"
    "window) into the controller in update mode, then registers the firmware version in\n"
    "normal mode, in six steps shown in the window.\n"
    "\n"
    "/M, /S, /C (or -M, -S, -C) and FILE are checked at start: a bad one is reported in a\n"
    "message box and the program ends; valid ones change nothing in the window.\n"
    "Only one copy runs per user: a second start brings the open window to the front.\n"
    "\n"
    "  --help     show this text\n"
    "  --version  show the program's version and the firmware version it installs\n";

}  // namespace

const char* UsageText() {
    return kUsage;
}

int RunStartup(const std::vector<std::string>& arguments, CSingleInstance& instance,
               const CStartupCallbacks& callbacks) {
    // Answered before anything else: they need no display, and neither the one-copy rule nor
    // the check of the command line (which would take them for file names) applies to them.
    if (!arguments.empty() && arguments.front() == "--version") {
        callbacks.fnPrint(VersionText(kProgramTitle));
        return 0;
    }
    if (!arguments.empty() && arguments.front() == "--help") {
        callbacks.fnPrint(kUsage);
        return 0;
    }
    const std::vector<std::string> programArguments =
        callbacks.fnStartToolkit ? callbacks.fnStartToolkit() : arguments;

    std::string error;
    switch (instance.TryAcquire(&error)) {
        case CSingleInstance::EResult::HeldElsewhere:
            callbacks.fnRaiseRunningCopy();
            return 0;
        case CSingleInstance::EResult::Unavailable:
            callbacks.fnWarn(error + "; starting without the one-copy check");
            break;
        case CSingleInstance::EResult::Acquired:
            break;
    }

    if (callbacks.fnBeforeCheck) {
        callbacks.fnBeforeCheck();
    }
    // Checked, then without effect: the options only decide whether the program starts.
    const CCommandLineInfo info = CheckCommandLine(programArguments);
    if (!info.status) {
        callbacks.fnShowMessage(info.status.Text());
        return CommandLineExitStatus(info);
    }
    callbacks.fnRunWindow();
    return 0;
}
