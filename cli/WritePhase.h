#pragma once

// A firmware write as a phase of a tool's run: the image prepared, the worker run on a port
// already chosen, its log and progress reported to an observer as they come, and its outcome
// handed back for the caller to report and record. Nothing here prints, installs a signal
// handler or writes the run record.

#include <atomic>
#include <string>
#include <vector>

#include "app/RunRecord.h"
#include "cli/ImageInput.h"
#include "cli/LinkTrace.h"
#include "cli/PhaseObserver.h"
#include "cli/PortChoice.h"
#include "cli/WriteRun.h"
#include "writer/CommandThread.h"

/// What a write is asked to do.
struct CWriteRequest {
    std::string strFile;  ///< the image as the user named it; "-" is standard input
    /// Contiguous short blocks joined into blocks of up to this many bytes (1 to 250); 0: the
    /// reader's own blocks.
    std::size_t nPack = 0;
    CLinkTrace* pTrace = nullptr;  ///< every frame and reply traced here when given
};

/// How a write phase ended.
struct CWriteOutcome {
    int nExitStatus = 0;  ///< the tool's exit status for it
    ERunEnd eRunEnd = ERunEnd::NotRun;
    int nResult = 0;                    ///< the write's result code (0, -4 ... -13) once it ran
    bool bRecord = false;               ///< `record` describes the run; false: nothing to record
    CRunRecord record;                  ///< what the run record keeps of it
    int nForcedSignal = 0;              ///< not 0: a Ctrl-C asked to end the process at once
    bool bPortGone = false;             ///< the port went away during the write (a pulled cable)
    std::vector<std::string> logTexts;  ///< the log texts, as the observer had them
    std::vector<std::string> notes;     ///< the lines that the report says beside the log
};

/// One firmware write, step by step: PrepareImage(), and when that lets the run go on, Run() on
/// a chosen port; Outcome() tells how it ended either way. The window's update procedure in a
/// tool's terms: the same log lines, progress and results. Run() waits for the write on the
/// calling thread; several writes at once take one object and one thread each.
class CWritePhase {
  public:
    /// `writing` is the write's flag, cleared by a stop request (a phase that sees the context's
    /// stop request clears it too); the write window is the controller's.
    CWritePhase(const CPhaseContext& context, std::atomic<int>& writing,
                const CWriteRequest& request);
    CWritePhase(const CWritePhase&) = delete;
    CWritePhase& operator=(const CWritePhase&) = delete;

    /// Takes the image: a stream (standard input, a pipe's path) is read whole now, before any
    /// port is touched. False when the run ends here: the stream could not be read, or a stop
    /// request cut the reading short (the run is cancelled).
    bool PrepareImage();

    /// Runs the write on `port` and reports its log and progress as they come. A stop request
    /// before the start cancels the run with nothing sent; a Ctrl-C well after the stop request
    /// ends it at once (nForcedSignal), the worker left running: the caller then records the
    /// run and ends the process while this object still lives. It may be called again once it
    /// has returned (a whole write again, after a pulled cable): the image stays prepared, and
    /// the outcome is the last run's.
    const CWriteOutcome& Run(const CChosenPort& port);

    /// How the run ended so far.
    const CWriteOutcome& Outcome() const { return m_outcome; }

  private:
    void Log(const std::string& text);
    void CancelBeforeStart();
    void WaitForWorker();
    void EndAtOnce(int signal, std::chrono::steady_clock::time_point started);
    void Finish(std::chrono::steady_clock::time_point started);
    CRunRecord NameTheImage(CRunRecord record) const;

    const CPhaseContext& m_context;
    std::atomic<int>& m_writing;
    CWriteRequest m_request;
    CChosenPort m_port;
    CImageInput m_image;
    CQueueSink m_sink;
    CCommandThread m_worker;
    std::chrono::steady_clock::time_point m_started;
    CWriteOutcome m_outcome;
};
