#pragma once

// The station's bookkeeping: one unit per USB location, moved from phase to phase by the ports
// that appear and vanish there and by what each phase gave. It runs no phase and waits for
// nothing itself: it asks its work to start a phase, and the caller hands it each event from
// one thread, so that tests drive it with fake ports and fake phases.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cli/StationUnit.h"
#include "registration/VersionRegistration.h"

/// What the station is asked to do.
struct CStationConfig {
    CUsbId updateId;            ///< the controller's identity in update mode
    CUsbId normalId;            ///< and in normal mode
    int nUnits = 0;             ///< units to take; 0: no limit
    bool bSkipCurrent = false;  ///< a unit already at 01.033 is left alone
    bool bNoRegister = false;   ///< a unit is done once written
    /// How long a registered unit may take to come back after its reset for the read-back.
    std::chrono::milliseconds confirmWait{30000};
};

/// How a write of a unit ended.
struct CStationWrite {
    bool bWritten = false;      ///< the end frame was acknowledged
    bool bPortGone = false;     ///< the port went away during it (a pulled cable)
    bool bStopped = false;      ///< a stop request ended it
    std::string strResultText;  ///< the log's result line, without its line end
    CRunRecord record;
};

/// How a registration of a unit ended.
struct CStationRegistration {
    ERegistrationResult eResult = ERegistrationResult::Running;
    std::string strVersionRead;
    std::string strResultText;
    CRunRecord record;
};

/// What reading a unit's registered version gave.
struct CStationVersion {
    bool bAnswered = false;  ///< the controller answered FV_FR:
    std::string strVersion;
};

/// Runs the phases of units on workers; each ends with the matching CStation::On...Ended call
/// (from the caller's thread).
class IStationWork {
  public:
    virtual ~IStationWork() = default;
    virtual void StartWrite(const CStationUnit& unit) = 0;
    virtual void StartRegistration(const CStationUnit& unit) = 0;
    virtual void StartVersionRead(const CStationUnit& unit) = 0;
};

/// What happened to a unit, for the display and the record.
enum class EStationNotice {
    Appeared,   ///< a unit was taken (or turned away: state Closing)
    Told,       ///< the operator is to do something with it (strDetail says what)
    Started,    ///< a phase began: "write", "registration", "version"
    Progress,   ///< its write's progress moved (nPercent)
    PhaseDone,  ///< a phase ended: strPhase, and its result text
    Result,     ///< its result is known: record it
    Removed,    ///< it was unplugged after its result
};

/// One notice about a unit.
struct CStationNoticeInfo {
    EStationNotice eKind;
    const CStationUnit& unit;
    const char* pszPhase = "";  ///< "write", "registration", "version", "read-back"
    std::string strText;        ///< a phase's result text
    bool bPhaseOk = false;      ///< the phase did what it was for
};

/// Receives the station's notices, in order, on the caller's thread.
class IStationListener {
  public:
    virtual ~IStationListener() = default;
    virtual void OnNotice(const CStationNoticeInfo& notice) = 0;
};

/// The session's counts.
struct CStationSummary {
    int nDone = 0;
    int nFailed = 0;
    int nCurrent = 0;
    int nStopped = 0;
    /// Mean time from taking a unit to its result over the done ones; 0 when none.
    std::int64_t nMeanMs = 0;
};

/// The station's bookkeeping (see the file's head).
class CStation {
  public:
    using Clock = std::chrono::steady_clock;

    CStation(CStationConfig config, IStationWork& work, IStationListener& listener);

    void OnPortAppeared(const CPortInfo& port, Clock::time_point now);
    void OnPortVanished(const CPortInfo& port, Clock::time_point now);
    void OnProgress(const std::string& location, int percent);
    void OnWriteEnded(const std::string& location, const CStationWrite& write,
                      Clock::time_point now);
    void OnRegistrationEnded(const std::string& location, const CStationRegistration& run,
                             Clock::time_point now);
    void OnVersionRead(const std::string& location, const CStationVersion& version,
                       Clock::time_point now);
    /// Time passes: a registered unit that did not come back for its read-back fails.
    void OnTick(Clock::time_point now);
    /// A stop request: no phase is started any more; running ones end by the request
    /// themselves, and units that wait are given their result (stopped) at once.
    void RequestStop(Clock::time_point now);

    /// True when the session is over: stopped with no phase running, or every unit of
    /// --units taken, given its result and unplugged.
    bool IsOver() const;
    bool StopRequested() const { return m_bStop; }

    /// The units, one per location in the order the locations were first seen: the one there
    /// now, or the last one that was.
    const std::vector<std::unique_ptr<CStationUnit>>& Units() const { return m_units; }
    CStationSummary Summary() const;

  private:
    CStationUnit* Find(const std::string& location);
    CStationUnit& Take(const CPortInfo& port, bool update, Clock::time_point now);
    void Notice(EStationNotice kind, const CStationUnit& unit, const char* phase = "",
                const std::string& text = {}, bool ok = false);
    void ArriveAtFreeLocation(const CPortInfo& port, bool update, Clock::time_point now);
    void AppearAtUnit(CStationUnit& unit, const CPortInfo& port, bool update,
                      Clock::time_point now);
    void StartWrite(CStationUnit& unit, const CPortInfo& port, Clock::time_point now);
    void StartRegistration(CStationUnit& unit, const CPortInfo& port, Clock::time_point now);
    void StartVersionRead(CStationUnit& unit, const CPortInfo& port, Clock::time_point now);
    void TellToUpdateMode(CStationUnit& unit, Clock::time_point now);
    void AfterWrite(CStationUnit& unit, Clock::time_point now);
    void Finish(CStationUnit& unit, EUnitResult result, const std::string& detail,
                Clock::time_point now);
    void FinishRegistered(CStationUnit& unit, const CStationVersion& version,
                          Clock::time_point now);
    bool IsUpdate(const CPortInfo& port) const;
    bool IsNormal(const CPortInfo& port) const;
    /// A present port of the controller at `location` in the mode asked for; null if none.
    const CPortInfo* PresentAt(const std::string& location, bool update) const;

    CStationConfig m_config;
    IStationWork& m_work;
    IStationListener& m_listener;
    std::vector<std::unique_ptr<CStationUnit>> m_units;
    std::vector<CPortInfo> m_present;  // the controller ports present now, by the events
    int m_nTaken = 0;
    bool m_bStop = false;
    CStationSummary m_summary;
    std::int64_t m_nDoneMs = 0;  // the done units' times, summed
};
