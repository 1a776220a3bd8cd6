#pragma once

// corvanel write once its inputs are ready: the worker's run, its log as it comes, and the
// report and record of its end.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>

#include "writer/CommandThread.h"

class CImageInput;
class CLinkTrace;
class CStopSignals;

/// Hands the worker's messages to the main thread, which prints them.
class CQueueSink : public IWorkerEventSink {
  public:
    void Post(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;

    /// The next message; false when none came within `wait`.
    bool Take(CWorkerEvent& event, std::chrono::milliseconds wait);

  private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<CWorkerEvent> m_events;
};

/// The real port and image reader, with every frame sent and every reply read traced into
/// `trace` when it is given.
CWriteHooks WriteHooks(CLinkTrace* trace);

/// What the report of a write names besides its worker.
struct CWriteReport {
    std::string strPort;        ///< the port as the user named it ("COM5", "/dev/ttyACM0")
    const CImageInput* pImage;  ///< the image as the user named it
    bool bProgressBar = false;  ///< draw the progress bar on stderr
};

/// Starts `worker` (its inputs set, posting to `sink`), prints its log as it comes, and says
/// on stderr what went wrong, records the run and returns the exit status. A later Ctrl-C
/// that `signals` takes ends the tool at once, recorded.
int RunWriteWorker(CCommandThread& worker, CQueueSink& sink, const CStopSignals& signals,
                   const CWriteReport& report);
