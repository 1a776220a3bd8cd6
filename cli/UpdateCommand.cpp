// corvanel update: the whole update of steps 2 to 6 in one run, the controller followed from its
// update mode across the operator's restart into its normal mode.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/Settings.h"
#include "app/StringTable.h"
#include "cli/Commands.h"
#include "cli/LinkTrace.h"
#include "cli/Options.h"
#include "cli/PackOption.h"
#include "cli/PhaseObserver.h"
#include "cli/PortChoice.h"
#include "cli/StopSignals.h"
#include "cli/ToolOutput.h"
#include "cli/ToolPlatform.h"
#include "cli/UpdateRun.h"
#include "serial/PortCatalogue.h"

namespace {

constexpr const char* kCommand = "corvanel update";

enum EUpdateOption { kPort, kWait, kPack, kRewrite, kJson, kQuiet, kTrace };

constexpr long kMaxWait = 86400;

bool CheckWait(const std::string& value, std::string& problem) {
    char* end = nullptr;
    const long seconds = std::strtol(value.c_str(), &end, 10);
    if (value[0] >= '0' && value[0] <= '9' && *end == '\0' && seconds >= 1 && seconds <= kMaxWait) {
        return true;
    }
    problem = "--wait needs whole seconds from 1 to " + std::to_string(kMaxWait);
    return false;
}

constexpr COptionSpec kUpdateOptions[] = {
    PortOption(kPort, kUpdatePortHelp),
    {kWait, "--wait", nullptr, "SECONDS", "whole seconds from 1 to 86400",
     "how long to wait for the controller to come back, after the\n"
     "write in normal mode, and after a pulled cable in update mode\n"
     "(default 120)",
     0, CheckWait},
    PackOption(kPack, "frames as 'corvanel write --pack[=N]' sends them"),
    {kRewrite, "--rewrite", nullptr, "N", "a count from 1 to 100",
     "after a pulled cable (the port went away during the write),\n"
     "wait for the controller in update mode and write again from\n"
     "the start without asking, at most N times (default 1); on a\n"
     "terminal without it the operator is asked",
     0, CheckRewriteCount, true},
    {kJson, "--json", nullptr, nullptr, nullptr,
     "the run's record as one JSON document on stdout at the end;\n"
     "the log goes to stderr then"},
    {kQuiet, "--quiet", "-q", nullptr, nullptr, "no progress bar"},
    {kTrace, "--trace", nullptr, nullptr, nullptr,
     "every frame, command and answer with microsecond stamps on\n"
     "stderr (no progress bar)"},
};

/// The help after the options.
constexpr const char* kUpdateMoreHelp =
    "\n"
    "The controller is followed by its USB location (corvanel ports shows it), which stays\n"
    "the same across its restart; a port without one (a pseudo-terminal) is followed to the\n"
    "one new \"Stage Controller Usb Cdc Port\" that appears.\n"
    "\n"
    "Exit status: 0 written, registered and 01.033 read back; the write's own statuses when\n"
    "the write fails (4, 6, 7, 8, 10, 13, 20, 21; see corvanel write --help); the\n"
    "registration's when it fails (1, 20); 1 the version read back is not 01.033 or was not\n"
    "reported; 12 cancelled, in any phase; 23 the controller did not come back in time (in\n"
    "normal mode after the write, in update mode after a pulled cable, or from its reset):\n"
    "stderr names the port and location waited for; also when, without a location, several\n"
    "new controller ports came at once; 22 --json output could not be written;\n"
    "2 bad usage, also when no --port is given and not exactly one controller port is\n"
    "present.\n";

const CCommandSpec kUpdateCommand{
    "update",
    kUpdateOptions,
    EOperands::Optional,
    "FILE",
    "the image, as 'corvanel write' takes it (default:\n"
    "BrindlecastFV01.033.fwu here; - reads standard input)",
    "The whole update in one run: writes the image into the controller in update mode as\n"
    "'corvanel write' does, asks the operator to restart it, waits for its normal-mode port\n"
    "to appear at the same USB location, registers the version as 'corvanel register'\n"
    "does, asks the controller for its version once more and confirms 01.033. One run\n"
    "record holds both phases.\n",
    &kWriteStopHelp,
    kUpdateMoreHelp,
};

/// The console's observer, with the log on stderr when stdout carries the JSON document.
class CUpdateObserver : public IPhaseObserver {
  public:
    CUpdateObserver(bool logOnStderr, bool progressBar)
        : m_console(kCommand, progressBar), m_bLogOnStderr(logOnStderr) {}

    void OnLog(const std::string& text) override {
        if (!m_bLogOnStderr) {
            m_console.OnLog(text);
            return;
        }
        const std::string local = ToLocalLineEnds(text);
        std::fwrite(local.data(), 1, local.size(), stderr);
    }
    void OnProgress(int percent) override { m_console.OnProgress(percent); }
    void OnProgressEnd() override { m_console.OnProgressEnd(); }
    void OnNote(const std::string& line) override { m_console.OnNote(line); }

  private:
    CConsoleObserver m_console;
    bool m_bLogOnStderr;
};

/// Asks "write again? [Y/n]" on stderr and reads the answer from the terminal, looking for a
/// stop request between reads.
bool AskRewrite(const CStopSignals& stop) {
    for (;;) {
        std::fputs("write again? [Y/n] ", stderr);
        std::fflush(stderr);
        std::string line;
        for (char c = 0; c != '\n';) {
            if (stop.StopRequested()) {
                std::fputs("\n", stderr);
                return false;
            }
            const std::int64_t got = ReadAvailable(stdin, &c, 1, std::chrono::milliseconds(100));
            if (got == 0 || got == -1) {
                return false;  // the terminal went away: nobody to answer
            }
            if (got == 1 && c != '\n') {
                line += c;
            }
        }
        const EAnswer answer = ParseAnswer(line);
        if (answer != EAnswer::Unclear) {
            return answer == EAnswer::Yes;
        }
    }
}

}  // namespace

int RunUpdate(int argc, char** argv) {
    // Before anything else: a stop request is noted from here on and ends the run cleanly in
    // whatever phase it is, logged and recorded.
    std::atomic<int> writing{1};
    CStopSignals signals(&writing);
    IgnoreBrokenPipe();
    CScannedOptions options;
    if (int status = 0; !ScanCommandLine(kUpdateCommand, argc, argv, options, status)) {
        return status;
    }
    const bool traced = options.Has(kTrace);
    const bool json = options.Has(kJson);
    CUpdateObserver observer(json, !options.Has(kQuiet) && !traced && IsTerminal(stderr));
    const CPhaseContext context{kCommand, observer, signals};
    CLinkTrace trace(kCommand, stderr);
    CUpdateRequest request;
    request.write = {options.Operand(kFirmwareFileName), PackLimit(options, kPack),
                     traced ? &trace : nullptr};
    request.strPort = options.Value(kPort);
    if (options.Has(kWait)) {
        request.wait = std::chrono::seconds(std::strtol(options.Value(kWait).c_str(), nullptr, 10));
    }
    request.rewrite.bAutomatic = options.Has(kRewrite);
    if (!options.Value(kRewrite).empty()) {
        request.rewrite.nMaxAutomatic = std::atoi(options.Value(kRewrite).c_str());
    }
    // Standard input is the image when FILE is "-": then there is nobody to ask.
    request.rewrite.bCanAsk = IsOperatorConsole() && options.Operand() != "-";
    request.fnAskRewrite = [&signals] { return AskRewrite(signals); };
    request.pTrace = traced ? &trace : nullptr;
    std::unique_ptr<IPortCatalogue> catalogue = SystemPortCatalogue();
    CUpdateRun run(context, writing, request, *catalogue);
    const CUpdateOutcome& outcome = run.Run();
    int status = outcome.nExitStatus;
    if (outcome.bRecord) {
        RecordRun(outcome.record, kCommand);
        if (json) {
            std::fputs(FormatRunRecord(outcome.record).c_str(), stdout);
            if (!OutputWritten(kCommand) && status == 0) {
                status = kExitOutput;
            }
        }
    }
    if (outcome.nForcedSignal != 0) {
        CStopSignals::EndBySignal(outcome.nForcedSignal);  // the worker still runs
    }
    return status;
}
