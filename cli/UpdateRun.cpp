/*
 * Takes one controller through a whole update on the calling thread: the image is written, the
 * operator's restart awaited, the version registered and then read back. The first three steps
 * return false to end the run, and by then m_outcome already holds the exit status and whatever is
 * to be recorded. m_mark carries the controller's identity from the write into the waits, and
 * m_normalPort passes from the restart wait to the registration and the read-back. A stop request
 * is looked for during the waits and ends them as cancelled.
 */
#include "cli/UpdateRun.h"

#include <algorithm>
#include <memory>
#include <thread>

#include "cli/Commands.h"
#include "cli/LinkTrace.h"
#include "cli/PortAdvice.h"
#include "cli/PortChoice.h"
#include "cli/RegisterPhase.h"
#include "cli/StopSignals.h"
#include "cli/ToolOutput.h"
#include "cli/UpdateRecord.h"
#include "cli/VersionReadBack.h"
#include "registration/VersionRegistration.h"
#include "serial/NormalModeLink.h"
#include "writer/Results.h"

namespace {

/// What the operator does between the two phases, as the window's step 4 says it.
constexpr const char* kRestartNow = "Restart the controller now: its Restart key";

/// Exit status when the port cannot be opened, as for a write or a registration.
constexpr int kExitPortOpen = 20;
/// How long a port back from its reset may refuse to open before the read-back gives up.
constexpr std::chrono::seconds kReadBackOpenSpan{5};

std::string Seconds(std::chrono::seconds wait) {
    return std::to_string(wait.count()) + " s";
}

}  // namespace

// The context and the catalogue are held by reference and must outlive the run, while the request
// is copied into m_request. The clock starts here, so the elapsed time that End() records includes
// preparing the image and waiting for the operator.
CUpdateRun::CUpdateRun(const CPhaseContext& context, std::atomic<int>& writing,
                       const CUpdateRequest& request, IPortCatalogue& catalogue)
    : m_context(context),
      m_writing(writing),
      m_request(request),
      m_catalogue(catalogue),
      m_watch(catalogue),
      m_write(context, writing, request.write),
      m_started(std::chrono::steady_clock::now()) {}

void CUpdateRun::Note(const std::string& text) const {
    m_context.observer.OnNote(std::string(m_context.pszCommand) + ": " + text);
}

bool CUpdateRun::Stopped() const {
    return m_context.stop.StopRequested();
}

// Counted afresh at each call, so every wait gets the full span: with 120 s, a return in update
// mode that took 100 s still leaves the restart wait its own 120 s.
CPortWatch::Clock::time_point CUpdateRun::Deadline() const {
    return CPortWatch::Clock::now() + m_request.wait;
}

// Joins the parts that are known: COM number 5, no device path and location "1-4" give "COM5 at
// location 1-4". A number of 0 or less counts as none, and a port with no part known gets a
// general name.
std::string CUpdateRun::Named(const CPortInfo& port) const {
    std::string name = port.nCom > 0 ? "COM" + std::to_string(port.nCom) : std::string();
    if (!port.strDevice.empty()) {
        name += (name.empty() ? "" : " ") + port.strDevice;
    }
    if (!port.strLocation.empty()) {
        name += " at location " + port.strLocation;
    }
    return TerminalText(name.empty() ? std::string("the controller's port") : name);
}

// Replaces the overall result only; what the phases left in writePhase and registerPhase stays. It
// may be called more than once in a run and the last call wins, as when the read-back follows a
// successful registration. The duration comes from the steady clock, so setting the system clock
// during the run does not distort it.
void CUpdateRun::End(int status, const std::string& text) {
    m_outcome.nExitStatus = status;
    m_outcome.record.nResult = status;
    m_outcome.record.strResultText = text;
    m_outcome.record.nElapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now() - m_started)
                                      .count();
    m_outcome.record.time = std::chrono::system_clock::now();
}

const CUpdateOutcome& CUpdateRun::Run() {
    if (!Write() || !WaitForRestart() || !Register()) {
        return m_outcome;
    }
    ReadBack();
    return m_outcome;
}

bool CUpdateRun::Write() {
    // The image comes first, so one that cannot be prepared ends the run before a port is chosen
    // or the watch started.
    if (!m_write.PrepareImage()) {
        const CWriteOutcome& prepared = m_write.Outcome();
        ReportNotes(prepared.notes, m_context.observer);
        m_outcome.nExitStatus = prepared.nExitStatus;
        m_outcome.bRecord = prepared.bRecord;
        if (prepared.bRecord) {
            m_outcome.record = UpdateRecordOfWrite(prepared, 0);
        }
        return false;
    }
    CChosenPort port;
    // Ends with bRecord still false, so a run that never had a port leaves nothing to record.
    if (!ChooseUpdatePort(m_request.strPort, m_context, port)) {
        m_outcome.nExitStatus = kExitUsage;
        return false;
    }
    // The watch lists the ports from before the write: without a location, a port that was
    // not there then is how the controller's normal-mode port is told.
    m_watch.Start();
    CPortInfo resolved;
    m_catalogue.FindDevice(port.strDevice, resolved);
    // The mark joins the listing just made with the chosen port and its resolved device path; the
    // waits for the controller all work from it.
    m_mark = MarkController(m_watch.Ports(), port, resolved.strDevice);
    int rewrites = 0;
    for (;;) {
        const CWriteOutcome& written = m_write.Run(port);
        ReportNotes(written.notes, m_context.observer);
        m_outcome.bRecord = written.bRecord;
        // Each pass builds the record anew, so it describes the last write alone and the location
        // must be set again after it. Only the count carries over: one pulled cable followed by a
        // good write gives nRewrites 1.
        m_outcome.record = UpdateRecordOfWrite(written, rewrites);
        m_outcome.record.strLocation = m_mark.Location();
        m_outcome.nExitStatus = written.nExitStatus;
        // Looked at before the exit status, so a forced end neither asks about another write nor
        // waits for a port.
        if (written.nForcedSignal != 0) {
            m_outcome.nForcedSignal = written.nForcedSignal;
            return false;
        }
        if (written.nExitStatus == 0) {
            return true;
        }
        if (!WriteAgainAfterPulledCable(written)) {
            return false;
        }
        ++rewrites;
        // The controller may have come back under another number or path, so the port is taken
        // from the mark, which the wait has just updated.
        port = ChosenPortOf(m_mark.updatePort);
        // The stop signals clear this flag, so it is raised again before the next write begins.
        m_writing.store(1);
    }
}

// True means the controller is back in update mode and m_mark names its port. On false the failed
// write's own result stands, unless End() has replaced it because of a stop request or because the
// controller did not return.
bool CUpdateRun::WriteAgainAfterPulledCable(const CWriteOutcome& failed) {
    const int done = m_outcome.record.nRewrites;
    switch (DecideRewrite(failed.bPortGone, Stopped(), done, m_request.rewrite)) {
        case ERewrite::Rewrite:
            break;
        case ERewrite::Ask:
            // A stop request outweighs a yes, so it is checked again after the answer. Without an
            // asking function the answer counts as no, and a plain no ends here with the failed
            // write's result.
            if (m_request.fnAskRewrite && m_request.fnAskRewrite() && !Stopped()) {
                break;
            }
            if (Stopped()) {
                Note("stopped at the question; not writing again");
                End(-kResultCancelled, "stopped at the question whether to write again");
            }
            return false;
        case ERewrite::LimitReached:
            Note("the port went away again; " + std::to_string(done) +
                 " re-write(s) made, no more allowed (--rewrite=N allows N)");
            return false;
        case ERewrite::NotAllowed:
            Note("not writing again without --rewrite (nobody at a terminal to ask)");
            return false;
        case ERewrite::NotPulled:
        case ERewrite::Stopped:
            return false;
    }
    Note("waiting up to " + Seconds(m_request.wait) + " for " + Named(m_mark.updatePort) +
         " to come back in update mode, then writing again from the start");
    CPortInfo back;
    switch (WaitForUpdateModeReturn(
        m_watch, m_mark, Deadline(), [this] { return Stopped(); }, back)) {
        case EFollow::Found:
            m_mark.updatePort = back;
            return true;
        case EFollow::TimedOut:
        // Several possible ports end the run just as none does, since a whole image must not go to
        // a port that cannot be told apart.
        case EFollow::Ambiguous:
            Note(Named(m_mark.updatePort) + " did not come back in update mode within " +
                 Seconds(m_request.wait));
            End(kExitNotBack, "the controller did not come back in update mode");
            return false;
        case EFollow::Cancelled:
            break;
    }
    Note("stopped while waiting for the controller to come back in update mode");
    End(-kResultCancelled, "stopped while waiting for the controller");
    return false;
}

// By now the image is written, so each failure here changes the overall result while writePhase
// keeps the write's success. The notes therefore point to registering on its own instead of a new
// update.
bool CUpdateRun::WaitForRestart() {
    // Said as it is, beside the log: what the operator does now.
    m_context.observer.OnNote(kRestartNow);
    Note("waiting up to " + Seconds(m_request.wait) + " for " + Named(m_mark.updatePort) +
         " to go and the controller's normal-mode port to come" +
         (m_mark.Location().empty() ? std::string(" (no location known: the one new \"") +
                                          kControllerDescription + "\" port)"
                                    : std::string(" at the same location")));
    std::vector<CPortInfo> candidates;
    // Fills m_normalPort for the steps that follow; the candidates are read only in the ambiguous
    // case, to name them to the operator.
    switch (WaitForModeSwitch(
        m_watch, m_mark, Deadline(), [this] { return Stopped(); }, m_normalPort, &candidates)) {
        case EFollow::Found:
            Note("normal-mode port " + Named(m_normalPort));
            return true;
        case EFollow::TimedOut:
            Note("the controller did not come back in normal mode within " +
                 Seconds(m_request.wait) + ": waited for " + Named(m_mark.updatePort) +
                 " to restart; the image is written: restart the controller and run "
                 "'corvanel register'");
            End(kExitNotBack, "the controller did not come back in normal mode");
            return false;
        case EFollow::Ambiguous: {
            std::string names;
            for (const CPortInfo& port : candidates) {
                names += (names.empty() ? "" : ", ") + Named(port);
            }
            Note("several new controller ports (" + names +
                 ") and no location to tell which is this controller; run 'corvanel register "
                 "--port' with its port");
            End(kExitNotBack, "the controller's normal-mode port cannot be told");
            return false;
        }
        case EFollow::Cancelled:
            break;
    }
    Note(
        "stopped while waiting for the controller's restart; the image is written: run "
        "'corvanel register' once it is restarted");
    End(-kResultCancelled, "stopped while waiting for the controller");
    return false;
}

bool CUpdateRun::Register() {
    const CRegisterOutcome registered =
        RunRegisterPhase(m_context, ChosenPortOf(m_normalPort), m_request.pTrace);
    ReportNotes(registered.notes, m_context.observer);
    AddRegistration(m_outcome.record, registered);
    // Must follow AddRegistration(), which assigns the whole port and would overwrite the number
    // found by the watch.
    m_outcome.record.normalPort.nCom = m_normalPort.nCom;
    // Settles the overall result for now; a failed wait below or the read-back replaces it, while
    // registerPhase keeps the registration's own.
    End(registered.nExitStatus, registered.record.strResultText);
    if (registered.nExitStatus != 0) {
        return false;
    }
    // Reset after a registration: its port goes and comes again before it can be asked.
    if (registered.eResult == ERegistrationResult::Registered) {
        CPortInfo back;
        const EFollow follow = WaitForPortBack(
            m_watch, m_normalPort, Deadline(), [this] { return Stopped(); }, back);
        if (follow == EFollow::Cancelled) {
            Note("stopped before the version was read back; the version was registered");
            End(-kResultCancelled, "stopped before the version was read back");
            return false;
        }
        // Covers an ambiguous return as well as a timeout.
        if (follow != EFollow::Found) {
            Note(Named(m_normalPort) + " did not come back from its reset within " +
                 Seconds(m_request.wait));
            End(kExitNotBack, "the controller did not come back from its reset");
            return false;
        }
        // The read-back uses the port as it came back; the record keeps the one the registration
        // used.
        m_normalPort = back;
    }
    return true;
}

void CUpdateRun::ReadBack() {
    CNormalModeLink link;
    std::unique_ptr<CTracingNormalLink> traced;
    if (m_request.pTrace != nullptr) {
        // The tracer wraps the plain link and is declared after it, so it is destroyed first.
        traced = std::make_unique<CTracingNormalLink>(link, *m_request.pTrace);
    }
    const auto wait = WaitUnlessStopped(m_context.stop);
    const CReadBack read =
        ReadBackVersion(traced ? static_cast<INormalLink&>(*traced) : link, m_normalPort.strDevice,
                        kTargetVersion, std::chrono::steady_clock::now() + kReadBackOpenSpan, wait);
    // Holds whatever version was reported, even one that differs from the target, so a filled
    // field alone does not mean a match. Without a complete answer it is empty.
    m_outcome.record.strVersionConfirmed =
        read.eResult == EReadBack::Confirmed || read.eResult == EReadBack::Differs ? read.strVersion
                                                                                   : std::string();
    const std::string port = Named(m_normalPort);
    switch (read.eResult) {
        case EReadBack::Confirmed:
            Note("the controller reports version " + std::string(kTargetVersion));
            End(0, std::string("version ") + kTargetVersion + " confirmed");
            return;
        case EReadBack::Differs:
            Note("the controller reports version '" + TerminalText(read.strVersion) + "', not " +
                 kTargetVersion);
            End(1, "the controller reports another version");
            return;
        case EReadBack::NoAnswer:
            Note(port + " did not answer FV_FR: when asked for the version once more");
            End(1, "the controller did not report its version");
            return;
        case EReadBack::OpenFailed:
            // Goes straight to the observer because the line is given the command name itself,
            // which Note() would put in front again. The error is read from the plain link, traced
            // or not.
            m_context.observer.OnNote(PortFailureLine(m_context.pszCommand, link.GetLastError(),
                                                      link.GetLastErrorText(),
                                                      m_normalPort.strDevice, "normal"));
            End(kExitPortOpen, "the version could not be read back");
            return;
        case EReadBack::Cancelled:
            break;
    }
    Note("stopped before the version was read back; the version was registered");
    End(-kResultCancelled, "stopped before the version was read back");
}
