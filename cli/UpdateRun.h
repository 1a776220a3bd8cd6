#pragma once

// A whole update as one run of the tool: the write (again after a pulled cable, when allowed),
// the wait for the operator's restart, the registration and the read-back of the version, the
// controller followed across its mode switch by its USB location. It reports through the
// context's observer and hands back one record of both phases; the caller prints the record
// when asked, writes it to the run record and ends the process.

#include <atomic>
#include <chrono>
#include <functional>
#include <string>

#include "app/RunRecord.h"
#include "cli/ControllerFollow.h"
#include "cli/PhaseObserver.h"
#include "cli/RewriteDecision.h"
#include "cli/WritePhase.h"

class IPortCatalogue;

/// What an update is asked to do.
struct CUpdateRequest {
    CWriteRequest write;             ///< the image, packing, the trace of the write
    std::string strPort;             ///< --port as given; empty: the one controller port
    std::chrono::seconds wait{120};  ///< how long each wait for the controller may take
    CRewritePolicy rewrite;          ///< when a pulled cable leads to a whole write again
    CLinkTrace* pTrace = nullptr;    ///< the registration's and read-back's commands traced here
    /// Asks the operator "write again? [Y/n]" (only when the policy says one can be asked);
    /// false for no, or when the asking was cut short by a stop request.
    std::function<bool()> fnAskRewrite;
};

/// How an update ended.
struct CUpdateOutcome {
    int nExitStatus = 0;
    bool bRecord = false;   ///< `record` describes the run; false: nothing to record
    CRunRecord record;      ///< one record, both phases
    int nForcedSignal = 0;  ///< not 0: a Ctrl-C during the write asked to end at once
};

/// One update, from the image to the version read back. Run() waits on the calling thread.
class CUpdateRun {
  public:
    /// `writing` is the write's flag that the stop signals clear; `catalogue` lists the ports
    /// (the watch polls it) and must outlive the run.
    CUpdateRun(const CPhaseContext& context, std::atomic<int>& writing,
               const CUpdateRequest& request, IPortCatalogue& catalogue);
    CUpdateRun(const CUpdateRun&) = delete;
    CUpdateRun& operator=(const CUpdateRun&) = delete;

    /// Runs the update to its end and tells how it ended.
    const CUpdateOutcome& Run();

  private:
    bool Write();
    bool WriteAgainAfterPulledCable(const CWriteOutcome& failed);
    bool WaitForRestart();
    bool Register();
    void ReadBack();
    void Note(const std::string& text) const;
    void End(int status, const std::string& text);
    std::string Named(const CPortInfo& port) const;
    CPortWatch::Clock::time_point Deadline() const;
    bool Stopped() const;

    const CPhaseContext& m_context;
    std::atomic<int>& m_writing;
    CUpdateRequest m_request;
    IPortCatalogue& m_catalogue;
    CPortWatch m_watch;
    CWritePhase m_write;
    CControllerMark m_mark;
    CPortInfo m_normalPort;
    std::chrono::steady_clock::time_point m_started;
    CUpdateOutcome m_outcome;
};
