#pragma once

#include <string>
#include <vector>

#include "cli/ProgressBar.h"

/// Where the phases of a run (choosing a port, a write, a registration) report as they go:
/// the log texts the window would show, a write's progress, and the lines beside the log that
/// say why something failed or what to do. The tool prints them (CConsoleObserver); a caller
/// that runs several controllers at once shows each its own. Calls come from the thread that
/// runs the phase.
class IPhaseObserver {
  public:
    virtual ~IPhaseObserver() = default;

    /// A log text as the window shows it: whole lines, each ending in CR LF.
    virtual void OnLog(const std::string& text) = 0;
    /// A write's progress in percent, 0 to 100. (A registration has none to report.)
    virtual void OnProgress(int /*percent*/) {}
    /// The write's progress is over: no more comes until another write.
    virtual void OnProgressEnd() {}
    /// A line beside the log, without its line end and made safe for a terminal:
    /// "corvanel write: cannot open /dev/ttyACM0: ...", "fw.hex:12: ...".
    virtual void OnNote(const std::string& line) = 0;
};

/// The tool's own observer: log texts on standard output as they come (a log that cannot be
/// written is said once, and the run goes on), notes on standard error, and the progress as a
/// bar on standard error, kept below the log.
class CConsoleObserver : public IPhaseObserver {
  public:
    /// `command` names the tool's own complaints ("corvanel write"); `progressBar` draws the
    /// bar (on a terminal only, and not while a trace goes to standard error).
    CConsoleObserver(const char* command, bool progressBar)
        : m_pszCommand(command), m_bar(stderr, progressBar) {}

    void OnLog(const std::string& text) override;
    void OnProgress(int percent) override;
    void OnProgressEnd() override;
    void OnNote(const std::string& line) override;

  private:
    const char* m_pszCommand;
    CProgressBar m_bar;
};

class CStopSignals;

/// What every phase of one run shares.
struct CPhaseContext {
    const char* pszCommand;    ///< names the notes: "corvanel write"
    IPhaseObserver& observer;  ///< where the phase reports
    const CStopSignals& stop;  ///< the process's stop request, taken first thing
};

/// The report of a phase: says its notes, in order, through `observer`.
void ReportNotes(const std::vector<std::string>& notes, IPhaseObserver& observer);
