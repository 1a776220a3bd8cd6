#include "cli/RegisterPhase.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "cli/LinkTrace.h"
#include "cli/PortAdvice.h"
#include "cli/StopSignals.h"
#include "cli/ToolOutput.h"
#include "serial/NormalModeLink.h"

namespace {

/// How often a wait looks for a stop request.
constexpr std::chrono::milliseconds kStopPoll{20};

/// Waits `wait` unless a stop request lets the run end sooner. A run asked to stop ends at its
/// next step, at most one reply wait later, so no request ever has to end it at once.
void WaitOrStop(CVersionRegistration& run, const CStopSignals& stop, std::chrono::milliseconds wait,
                const std::function<bool()>& fnBack) {
    const auto end = std::chrono::steady_clock::now() + wait;
    for (;;) {
        if (stop.StopRequested()) {
            run.Cancel();
            if (run.WaitMayEndEarly()) {
                return;
            }
        }
        if (fnBack && run.WaitMayEndEarly() && fnBack()) {
            return;  // restarted already: nothing is left to wait for
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= end) {
            return;
        }
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(end - now, kStopPoll));
    }
}

/// What the log leaves out: that a stop request came too late to stop anything.
void ExplainLateStop(ERegistrationResult result, const std::string& command,
                     std::vector<std::string>& notes) {
    if (result == ERegistrationResult::Registered) {
        notes.push_back(command +
                        ": the stop request came after the version was registered: the "
                        "registration is complete and the controller was reset");
    } else if (result == ERegistrationResult::NotConfirmed) {
        notes.push_back(command +
                        ": the stop request came after the controller had answered the version "
                        "write: the controller was reset");
    }
}

/// What the log leaves out: why the port failed or stayed silent, that it went away, or that
/// a stop request came too late to stop anything.
std::vector<std::string> ExplainEnd(ERegistrationResult result, const CNormalModeLink& link,
                                    const std::string& port, bool stopRequested,
                                    const char* command) {
    std::vector<std::string> notes;
    // A run past stopping keeps its own result, and the request is not lost on the caller.
    if (stopRequested) {
        ExplainLateStop(result, command, notes);
    }
    const bool gone = link.GetLastError() == ESerialError::Gone;
    if (result == ERegistrationResult::OpenFailed) {
        notes.push_back(PortFailureLine(command, link.GetLastError(), link.GetLastErrorText(),
                                        link.GetLastDevice().empty() ? port : link.GetLastDevice(),
                                        "normal"));
        return notes;
    }
    if (result == ERegistrationResult::NoAnswer && !gone) {
        notes.push_back(std::string(command) + ": " + TerminalText(port) +
                        " did not answer MODE? within 200 ms; is the controller in normal mode "
                        "(restarted after the update)?");
    }
    if (gone) {
        notes.push_back(std::string(command) +
                        ": the port went away during the registration (the controller was "
                        "unplugged or restarted); run the registration again once it is back");
    }
    return notes;
}

}  // namespace

CRegisterOutcome RunRegisterPhase(const CPhaseContext& context, const CChosenPort& port,
                                  CLinkTrace* trace, const std::function<bool()>& fnBack) {
    CRegisterOutcome outcome;
    CNormalModeLink link;
    std::unique_ptr<CTracingNormalLink> tracedLink;
    if (trace != nullptr) {
        tracedLink = std::make_unique<CTracingNormalLink>(link, *trace);
    }
    CVersionRegistration run(tracedLink ? static_cast<INormalLink&>(*tracedLink) : link,
                             [&outcome, &context](const std::string& text) {
                                 outcome.logTexts.push_back(text);
                                 context.observer.OnLog(text);
                             });
    const auto started = std::chrono::steady_clock::now();
    if (context.stop.StopRequested()) {
        run.Cancel();  // before the port is opened: nothing is opened or sent
    }
    outcome.eResult = RunRegistration(run, port.strName, [&](std::chrono::milliseconds wait) {
        WaitOrStop(run, context.stop, wait, fnBack);
    });
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started);
    outcome.nExitStatus = RegistrationExitStatus(outcome.eResult);
    outcome.strVersionRead = run.VersionRead();
    outcome.record = DescribeRegistration(run, port.strName, "corvanel", elapsed.count());
    outcome.notes = ExplainEnd(outcome.eResult, link, port.strName, context.stop.StopRequested(),
                               context.pszCommand);
    return outcome;
}
