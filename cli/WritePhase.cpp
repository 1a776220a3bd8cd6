#include "cli/WritePhase.h"

#include "app/StringTable.h"
#include "cli/Commands.h"
#include "cli/PortAdvice.h"
#include "cli/StopSignals.h"
#include "cli/ToolOutput.h"
#include "writer/Results.h"
#include "writer/WorkerEventText.h"
#include "writer/WriteOutcome.h"

namespace {

using std::chrono::duration_cast;
using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::steady_clock;

// Not among the window's texts: the tool was made to end while its write went on.
constexpr const char* kInterruptedText = "ERR : 書き込みを中断しました。\r\n";

/// The record's program: the tool, whichever of its commands ran the write.
constexpr const char* kProgram = "corvanel";

std::int64_t MillisecondsSince(steady_clock::time_point started) {
    return duration_cast<milliseconds>(steady_clock::now() - started).count();
}

/// What the log line of a failed run leaves out: why the port or the file could not be opened,
/// where the port went, what the controller's silence likely means; then the image's notes.
std::vector<std::string> ExplainEnd(const CCommandThread& worker, const CImageInput& image,
                                    const std::string& port, const char* command) {
    std::vector<std::string> notes;
    if (worker.GetRunEnd() == ERunEnd::PortNotOpened) {
        const CPortFailure& failure = worker.GetPortFailure();
        notes.push_back(PortFailureLine(command, failure.eCause, failure.strText,
                                        failure.strDevice.empty() ? port : failure.strDevice,
                                        "update"));
    } else if (worker.GetRunEnd() == ERunEnd::FileNotOpened) {
        notes.push_back(std::string(command) + ": cannot open '" + TerminalText(image.Name()) +
                        "': " + TerminalText(ImageOpenProblem(image.ReaderPath(), 0)));
    } else if (worker.IsPortGone()) {
        notes.push_back(std::string(command) +
                        ": the port went away during the write (the controller was unplugged "
                        "or restarted); the controller may be half-written: reconnect it in "
                        "update mode and write again");
    } else if (IsStartFrameUnanswered(worker)) {
        notes.push_back(WrongModeLine(command, port));
    }
    if (worker.GetRunEnd() == ERunEnd::Finished) {
        for (std::string& line : ImageNoteLines(
                 image.Name(), RefusalNote(worker.GetImageRefusal(), worker.GetImageFacts().nSize),
                 worker.GetImageWarning())) {
            notes.push_back(std::move(line));
        }
    }
    return notes;
}

}  // namespace

CWritePhase::CWritePhase(const CPhaseContext& context, std::atomic<int>& writing,
                         const CWriteRequest& request)
    : m_context(context),
      m_writing(writing),
      m_request(request),
      m_worker(m_sink, WriteHooks(request.pTrace)),
      m_started(steady_clock::now()) {
    m_worker.m_pbWriting = &m_writing;
    m_worker.m_nPack = request.nPack;
    m_worker.m_strFilePath = request.strFile;
    m_worker.m_dwAreaStart = kWriteAreaStart;
    m_worker.m_dwAreaEnd = kWriteAreaEnd;
}

bool CWritePhase::PrepareImage() {
    // "-" and a pipe's path: the image read whole before the port is touched. A stop request
    // that cuts the reading short cancels the run.
    std::string problem;
    const CStopSignals& stop = m_context.stop;
    if (!m_image.Prepare(m_request.strFile, problem, [&stop] { return stop.StopRequested(); })) {
        if (stop.StopRequested()) {
            CancelBeforeStart();
            return false;
        }
        m_outcome.nExitStatus = kExitFileOpen;
        m_outcome.notes.push_back(std::string(m_context.pszCommand) + ": " + TerminalText(problem));
        return false;
    }
    m_worker.m_strFilePath = m_image.ReaderPath();
    return true;
}

void CWritePhase::Log(const std::string& text) {
    m_outcome.logTexts.push_back(text);
    m_context.observer.OnLog(text);
}

CRunRecord CWritePhase::NameTheImage(CRunRecord record) const {
    // A stream is named as the user gave it rather than by its private copy.
    if (m_image.IsStream()) {
        record.strFilePath = m_image.RecordPath();
    }
    return record;
}

void CWritePhase::CancelBeforeStart() {
    // Nothing was sent and the port not touched: the log's cancel line and time, and the
    // record, as for any cancelled write.
    Log(LoadText(IDS_CANCELLED));
    Log(FormatElapsedTime(0));
    m_outcome.nExitStatus = -kResultCancelled;
    m_outcome.nResult = kResultCancelled;
    m_outcome.bRecord = true;
    m_outcome.record =
        NameTheImage(DescribeWriteNotStarted(m_worker, kProgram, MillisecondsSince(m_started)));
}

const CWriteOutcome& CWritePhase::Run(const CChosenPort& port) {
    m_outcome = CWriteOutcome();
    m_port = port;
    m_worker.m_nComPort = port.nCom;
    m_worker.m_strDevicePath = port.strDevice;
    if (m_context.stop.StopRequested()) {
        CancelBeforeStart();
        return m_outcome;
    }
    if (!m_worker.Start()) {
        m_outcome.nExitStatus = 1;
        m_outcome.notes.push_back(std::string(m_context.pszCommand) +
                                  ": cannot start the writer thread");
        return m_outcome;
    }
    WaitForWorker();
    return m_outcome;
}

void CWritePhase::WaitForWorker() {
    // On the monotonic clock, as the window measures a write: a clock set during the write
    // cannot change it.
    const auto started = steady_clock::now();
    for (bool done = false; !done;) {
        // A short wait, so that a forced end is seen at once; looked at only when no message
        // waits, so that a run that has just ended is reported as it ended.
        CWorkerEvent event;
        const bool taken = m_sink.Take(event, milliseconds(50));
        // Asked after every message too: a write's progress can keep the queue busy for good.
        if (m_context.stop.StopRequested()) {
            m_writing.store(0);  // whoever took the request, the worker stops
        }
        if (!taken) {
            if (const int forced = m_context.stop.ForcedEndSignal(); forced != 0) {
                EndAtOnce(forced, started);
                return;
            }
            continue;
        }
        switch (event.nMessage) {
            case WM_CMD_PROGRESS:
                m_context.observer.OnProgress(static_cast<int>(event.lParam));
                break;
            case WM_CMD_END:
                Log(FormatElapsedTime(
                    duration_cast<seconds>(steady_clock::now() - started).count()));
                done = true;
                break;
            default:
                // A device path has no COM number: the port error names the device instead.
                if (const std::string text =
                        WorkerEventText(event, TerminalText(m_worker.m_strDevicePath));
                    !text.empty()) {
                    Log(text);
                }
                break;
        }
    }
    m_worker.Join();
    Finish(started);
}

void CWritePhase::EndAtOnce(int signal, steady_clock::time_point started) {
    // The worker may still be waiting seconds for a reply: the run ends now without it, with
    // the log's last lines and the run's record.
    const auto elapsed = steady_clock::now() - started;
    Log(kInterruptedText);
    Log(FormatElapsedTime(duration_cast<seconds>(elapsed).count()));
    m_context.observer.OnProgressEnd();
    m_outcome.notes.push_back(std::string(m_context.pszCommand) +
                              ": ended at once by a Ctrl-C after the stop request; the write "
                              "was not finished");
    const std::string text = kInterruptedText;
    m_outcome.nExitStatus = 128 + signal;
    m_outcome.nForcedSignal = signal;
    m_outcome.bRecord = true;
    m_outcome.record = NameTheImage(
        DescribeUnfinishedWrite(m_worker, kProgram, 128 + signal, text.substr(0, text.find("\r\n")),
                                duration_cast<milliseconds>(elapsed).count()));
}

void CWritePhase::Finish(steady_clock::time_point started) {
    m_context.observer.OnProgressEnd();
    m_outcome.eRunEnd = m_worker.GetRunEnd();
    m_outcome.nResult = m_worker.GetResult();
    m_outcome.nExitStatus = WriteExitStatus(m_worker);
    m_outcome.bPortGone = m_worker.IsPortGone();
    m_outcome.notes = ExplainEnd(m_worker, m_image, m_port.strName, m_context.pszCommand);
    m_outcome.bRecord = true;
    m_outcome.record = NameTheImage(DescribeWrite(m_worker, kProgram, MillisecondsSince(started)));
}
