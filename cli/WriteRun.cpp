#include "cli/WriteRun.h"

#include <cstdio>
#include <memory>

#include "app/StringTable.h"
#include "cli/ImageInput.h"
#include "cli/LinkTrace.h"
#include "cli/PortAdvice.h"
#include "cli/ProgressBar.h"
#include "cli/StopSignals.h"
#include "cli/ToolOutput.h"
#include "serial/SerialLink.h"
#include "writer/WorkerEventText.h"
#include "writer/WriteOutcome.h"

void CQueueSink::Post(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back({message, wParam, lParam});
    }
    m_ready.notify_one();
}

bool CQueueSink::Take(CWorkerEvent& event, std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_ready.wait_for(lock, wait, [this] { return !m_events.empty(); })) {
        return false;
    }
    event = m_events.front();
    m_events.pop_front();
    return true;
}

namespace {

using std::chrono::duration_cast;
using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::steady_clock;

/// A traced link that owns the port it traces, so the port closes when the worker lets go.
class CTracedLink : public CTracingSerialLink {
  public:
    CTracedLink(std::unique_ptr<ISerialLink> port, CLinkTrace& trace)
        : CTracingSerialLink(*port, trace), m_pPort(std::move(port)) {}

  private:
    std::unique_ptr<ISerialLink> m_pPort;
};

/// Prints a log text, keeping the progress bar below it (see PrintLogText).
void PrintLog(CProgressBar& bar, const std::string& text) {
    bar.Clear();
    PrintLogText(text, "corvanel write");
    bar.Redraw();
}

/// The run record of the write, naming a stream as the user gave it rather than its copy.
CRunRecord NameTheImage(CRunRecord record, const CImageInput& image) {
    if (image.IsStream()) {
        record.strFilePath = image.RecordPath();
    }
    return record;
}

// Not among the window's texts: the tool was made to end while its write went on.
constexpr const char* kInterruptedText = "ERR : 書き込みを中断しました。\r\n";

/// A Ctrl-C well after the stop request: the worker may still be waiting seconds for a reply,
/// so the tool ends now without it, but with the log's last lines and the run's record.
[[noreturn]] void EndAtOnce(int signal, CProgressBar& bar, const CCommandThread& worker,
                            const CWriteReport& report, steady_clock::time_point started) {
    const auto elapsed = steady_clock::now() - started;
    PrintLog(bar, kInterruptedText);
    PrintLog(bar, FormatElapsedTime(duration_cast<seconds>(elapsed).count()));
    bar.Clear();
    std::fputs(
        "corvanel write: ended at once by a Ctrl-C after the stop request; the write was not "
        "finished\n",
        stderr);
    const std::string text = kInterruptedText;
    RecordRun(NameTheImage(DescribeUnfinishedWrite(worker, "corvanel", 128 + signal,
                                                   text.substr(0, text.find("\r\n")),
                                                   duration_cast<milliseconds>(elapsed).count()),
                           *report.pImage),
              "corvanel write");
    CStopSignals::EndBySignal(signal);
}

/// Says on stderr what the log line of a failed run leaves out: why the port or the file could
/// not be opened, where the port went, what the controller's silence likely means.
void ExplainEnd(const CCommandThread& worker, const CWriteReport& report) {
    if (worker.GetRunEnd() == ERunEnd::PortNotOpened) {
        const CPortFailure& failure = worker.GetPortFailure();
        std::fprintf(stderr, "%s\n",
                     PortFailureLine("corvanel write", failure.eCause, failure.strText,
                                     failure.strDevice.empty() ? report.strPort : failure.strDevice,
                                     "update")
                         .c_str());
    } else if (worker.GetRunEnd() == ERunEnd::FileNotOpened) {
        const std::string& name = report.pImage->Name();
        std::fprintf(stderr, "corvanel write: cannot open '%s': %s\n", TerminalText(name).c_str(),
                     TerminalText(ImageOpenProblem(report.pImage->ReaderPath(), 0)).c_str());
    } else if (worker.IsPortGone()) {
        std::fputs(
            "corvanel write: the port went away during the write (the controller was unplugged "
            "or restarted); the controller may be half-written: reconnect it in update mode and "
            "write again\n",
            stderr);
    } else if (IsStartFrameUnanswered(worker)) {
        std::fprintf(stderr, "%s\n", WrongModeLine("corvanel write", report.strPort).c_str());
    }
    if (worker.GetRunEnd() == ERunEnd::Finished) {
        PrintImageNotes(report.pImage->Name(),
                        RefusalNote(worker.GetImageRefusal(), worker.GetImageFacts().nSize),
                        worker.GetImageWarning());
    }
}

}  // namespace

CWriteHooks WriteHooks(CLinkTrace* trace) {
    CWriteHooks hooks = DefaultWriteHooks();
    if (trace != nullptr) {
        hooks.fnOpenPort = [open = hooks.fnOpenPort, trace](
                               const CCommandThread& thread,
                               CPortFailure& failure) -> std::unique_ptr<ISerialLink> {
            std::unique_ptr<ISerialLink> link = open(thread, failure);
            return link ? std::make_unique<CTracedLink>(std::move(link), *trace) : nullptr;
        };
    }
    return hooks;
}

int RunWriteWorker(CCommandThread& worker, CQueueSink& sink, const CStopSignals& signals,
                   const CWriteReport& report) {
    CProgressBar bar(stderr, report.bProgressBar);
    if (!worker.Start()) {
        std::fputs("corvanel write: cannot start the writer thread\n", stderr);
        return 1;
    }
    // On the monotonic clock, as the window measures a write: a clock set during the write
    // cannot change it.
    const auto started = steady_clock::now();
    for (bool done = false; !done;) {
        // A short wait, so that a forced end is seen at once; looked at only when no message
        // waits, so that a run that has just ended is reported as it ended.
        CWorkerEvent event;
        if (!sink.Take(event, milliseconds(50))) {
            if (const int forced = signals.ForcedEndSignal(); forced != 0) {
                EndAtOnce(forced, bar, worker, report, started);
            }
            continue;
        }
        switch (event.nMessage) {
            case WM_CMD_PROGRESS:
                bar.Show(static_cast<int>(event.lParam));
                break;
            case WM_CMD_END:
                PrintLog(bar, FormatElapsedTime(
                                  duration_cast<seconds>(steady_clock::now() - started).count()));
                done = true;
                break;
            default:
                // A device path has no COM number: the port error names the device instead.
                if (const std::string text =
                        WorkerEventText(event, TerminalText(worker.m_strDevicePath));
                    !text.empty()) {
                    PrintLog(bar, text);
                }
                break;
        }
    }
    worker.Join();
    bar.Clear();
    ExplainEnd(worker, report);
    const auto elapsed = duration_cast<milliseconds>(steady_clock::now() - started);
    RecordRun(NameTheImage(DescribeWrite(worker, "corvanel", elapsed.count()), *report.pImage),
              "corvanel write");
    return WriteExitStatus(worker);
}
