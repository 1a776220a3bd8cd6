// corvanel write: the firmware write of steps 2 and 3, from a terminal or a script.
#include <atomic>
#include <cstdio>
#include <string>

#include "app/Settings.h"
#include "cli/Commands.h"
#include "cli/LinkTrace.h"
#include "cli/Options.h"
#include "cli/PackOption.h"
#include "cli/PhaseObserver.h"
#include "cli/PortChoice.h"
#include "cli/StopSignals.h"
#include "cli/ToolOutput.h"
#include "cli/ToolPlatform.h"
#include "cli/WritePhase.h"

namespace {

constexpr const char* kCommand = "corvanel write";

constexpr const char* kPackWriteHelp =
    "contiguous short blocks joined into frames of up to N bytes\n"
    "(1 to 250; 57 when N is left out, one 64-byte USB packet a\n"
    "frame), longer ones whole: the same bytes to the same addresses\n"
    "in no more frames (3.5 times fewer for files of 16-byte records\n"
    "at 57); without it, the frames the reading rules make";

enum EWriteOption { kPort, kPack, kQuiet, kTrace };

constexpr COptionSpec kWriteOptions[] = {
    PortOption(kPort, kWritePortHelp),
    PackOption(kPack, kPackWriteHelp),
    {kQuiet, "--quiet", "-q", nullptr, nullptr,
     "no progress bar (it is drawn on stderr only on a terminal)"},
    {kTrace, "--trace", nullptr, nullptr, nullptr,
     "every frame sent and every reply read, in hex, with the time\n"
     "since the start in microseconds, on stderr (no progress bar)"},
};

/// The help after the options.
constexpr const char* kWriteMoreHelp =
    "\n"
    "Port exclusivity on Linux: the port is locked with flock, which every program that\n"
    "also asks for the lock respects (root too), and marked exclusive (TIOCEXCL), which\n"
    "refuses later opens by programs not running as root. A program that opened the port\n"
    "before without flock, or a root program, is not detected: close serial terminals and\n"
    "other programs on the port before writing.\n"
    "\n"
    "Exit status (it reports the write, even when the log could not be written): 0 written;\n"
    "4 format error; 6 send error; 7 receive error (when not even the start frame was\n"
    "answered, stderr says that the controller is likely not in update mode, or that the\n"
    "port is its normal-mode one); 8 the controller stopped its write; 10 size error;\n"
    "12 cancelled; 13 address outside the write window; 20 the port cannot be opened;\n"
    "21 the file cannot be opened; 2 bad usage.\n";

const CCommandSpec kWriteCommand{
    "write",
    kWriteOptions,
    EOperands::Optional,
    "FILE",
    "the image (default: BrindlecastFV01.033.fwu here); - reads it\n"
    "from standard input, and a pipe's path (<(...), a FIFO) is read\n"
    "the same way: whole, before the port is touched",
    "Writes a firmware image (Intel HEX or S-record) into the controller in update mode\n"
    "and prints the log as the window shows it, then the elapsed write time.\n",
    &kWriteStopHelp,
    kWriteMoreHelp,
};

}  // namespace

int RunWrite(int argc, char** argv) {
    // Before anything else: from here on a stop request (Ctrl-C, SIGTERM, a closed terminal)
    // is noted and ends the run cleanly, logged and recorded, never the process by the signal.
    // It clears the writing flag, so that a worker started later stops before its first frame.
    std::atomic<int> writing{1};
    CStopSignals signals(&writing);
    // A reader of the log that goes away (`| head`) must not end a write midway or turn a
    // finished one into a death by SIGPIPE: a failed log write is an error return instead.
    IgnoreBrokenPipe();
    CScannedOptions options;
    if (int status = 0; !ScanCommandLine(kWriteCommand, argc, argv, options, status)) {
        return status;
    }
    const bool traced = options.Has(kTrace);
    CConsoleObserver observer(kCommand, !options.Has(kQuiet) && !traced && IsTerminal(stderr));
    const CPhaseContext context{kCommand, observer, signals};
    CLinkTrace trace(kCommand, stderr);
    CWritePhase write(
        context, writing,
        {options.Operand(kFirmwareFileName), PackLimit(options, kPack), traced ? &trace : nullptr});
    if (write.PrepareImage()) {
        // The port is looked up, never opened, so that a run stopped now records which it was.
        CChosenPort port;
        if (!ChooseWritePort(options.Value(kPort), context, port)) {
            return kExitUsage;
        }
        write.Run(port);
    }
    const CWriteOutcome& outcome = write.Outcome();
    ReportNotes(outcome.notes, observer);
    if (outcome.bRecord) {
        RecordRun(outcome.record, kCommand);
    }
    if (outcome.nForcedSignal != 0) {
        CStopSignals::EndBySignal(outcome.nForcedSignal);  // the worker still runs
    }
    return outcome.nExitStatus;
}
