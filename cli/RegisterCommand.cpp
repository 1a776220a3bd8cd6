// corvanel register: the version registration of steps 5 and 6, from a terminal or a script.
#include <cstdio>
#include <string>

#include "cli/Commands.h"
#include "cli/LinkTrace.h"
#include "cli/Options.h"
#include "cli/PhaseObserver.h"
#include "cli/PortChoice.h"
#include "cli/RegisterPhase.h"
#include "cli/StopSignals.h"
#include "cli/ToolOutput.h"
#include "cli/ToolPlatform.h"

namespace {

// One name for the notes, the trace and the run record, so all of them carry the same prefix.
constexpr const char* kCommand = "corvanel register";

// Ids by which RunRegister asks for the scanned options; they must match the entries of the table
// below.
enum ERegisterOption { kPort, kTrace };

constexpr COptionSpec kRegisterOptions[] = {
    PortOption(kPort, kRegisterPortHelp),
    {kTrace, "--trace", nullptr, nullptr, nullptr,
     "every command sent and every answer read, with the time since\n"
     "the start in microseconds, on stderr"},
};

/// The help after the options.
constexpr const char* kRegisterMoreHelp =
    "\n"
    "Exit status: 0 registered, or already 01.033; 1 the controller did not confirm the\n"
    "new version (it was reset all the same); 12 cancelled; 20 the port cannot be opened or\n"
    "the controller does not answer MODE? (the cause on stderr); 2 bad usage, also when no\n"
    "--port is given and not exactly one controller port is present.\n";

const CCommandSpec kRegisterCommand{
    "register",
    kRegisterOptions,
    EOperands::None,
    nullptr,
    nullptr,
    "Registers the firmware version 01.033 in the controller in normal mode: asks it\n"
    "whether it answers (MODE?), reads its registered version (FV_FR:) and, when that\n"
    "differs, registers 01.033 (FV_FS:01.033) and resets it (RESET:). Prints the log as the\n"
    "window shows it, line by line as it happens; a change takes about 5 seconds.\n",
    &kRegisterStopHelp,
    kRegisterMoreHelp,
};

}  // namespace

int RunRegister(int argc, char** argv) {
    // Before anything else: from here on a stop request is noted and ends the run cleanly,
    // logged and recorded, never the process by the signal.
    CStopSignals signals;
    // Set before anything is written: a reader that closes the pipe then makes a write fail
    // instead of ending the process in the middle of a registration.
    IgnoreBrokenPipe();
    CScannedOptions options;
    if (int status = 0; !ScanCommandLine(kRegisterCommand, argc, argv, options, status)) {
        return status;
    }
    CConsoleObserver observer(kCommand, false);
    const CPhaseContext context{kCommand, observer, signals};
    CChosenPort port;
    // Success can also come with an empty port name, when a stop was requested before one was
    // looked for. RunRegisterPhase then cancels the run before opening anything, so the name is
    // never used.
    if (!ChooseRegisterPort(options.Value(kPort), context, port)) {
        return kExitUsage;
    }
    CLinkTrace trace(kCommand, stderr);
    // A null trace makes the phase talk to the link directly, without the tracing wrapper.
    const CRegisterOutcome outcome =
        RunRegisterPhase(context, port, options.Has(kTrace) ? &trace : nullptr);
    // Only the notes are left to report here, as the log lines went to the observer while the
    // phase ran.
    ReportNotes(outcome.notes, observer);
    // Failed and cancelled runs are recorded too; a run that ended above for bad usage or a
    // missing port is not.
    RecordRun(outcome.record, kCommand);
    return outcome.nExitStatus;
}
