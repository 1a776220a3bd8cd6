#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "app/RunRecord.h"
#include "app/Version.h"

class INormalLink;

/// The firmware version this program installs, as the controller registers it.
inline constexpr const char* kTargetVersion = kFirmwareVersion;

/// How a registration run ended.
enum class ERegistrationResult {
    Running,         ///< not ended yet
    NoPort,          ///< no port was chosen; nothing was opened
    OpenFailed,      ///< the port could not be opened
    NoAnswer,        ///< the controller did not answer "MODE?"
    AlreadyCurrent,  ///< the registered version is the target; nothing was changed
    Registered,      ///< the controller confirmed the new version; it was reset
    NotConfirmed,    ///< the controller did not confirm the new version; it was reset
    Cancelled,       ///< a stop request ended it; reset when the version had been written
};

/// The normal-mode dialogue that makes the controller's registered firmware version the target
/// version: "MODE?" to see that it answers, "FV_FR:" to read the version, and when it differs
/// "FV_FS:01.033" and "RESET:". It never sleeps: each step says how long to wait before the
/// next, so the window runs it on timers and the tool with plain sleeps. Each log text is
/// reported as it happens, whole lines ending in CR LF.
class CVersionRegistration {
  public:
    /// What the caller does next: wait `wait`, then call Next(); or nothing when `bDone`.
    struct CStep {
        bool bDone = false;
        std::chrono::milliseconds wait{0};
    };

    /// Uses, but does not own, `link`; `fnLog` receives each log text.
    CVersionRegistration(INormalLink& link, std::function<void(const std::string&)> fnLog);

    /// The start line: the first text of every run, before the port is looked at.
    void Announce();
    /// Ends a run that has no port chosen, with its error line.
    void FailNoPort();
    /// Opens `portName` ("COMn" or a device path) and asks "MODE?"; a run already asked to stop
    /// ends here instead, with nothing opened.
    CStep Start(const std::string& portName);
    /// Judges the reply the last wait gave time for, and sends the next command.
    CStep Next();
    /// Asks the run to stop. It ends at its next step (Start or Next) with the cancelled line
    /// and sends nothing more, except that a version write is still followed by the reset, as
    /// always. A version write that the controller confirmed has registered the version: the
    /// run ends as registered, as it does once the reset has gone out, when there is nothing
    /// left to stop.
    void Cancel() { m_bCancel = true; }
    /// True once Cancel() has been called.
    bool CancelRequested() const { return m_bCancel; }
    /// True when the wait under way may be cut short once a stop is asked for: the wait after
    /// the reset only gives the controller time to restart. (The wait after the version write
    /// is never cut: the controller may still be storing the version.)
    bool WaitMayEndEarly() const { return m_eState == EState::ResetSent; }

    ERegistrationResult Result() const { return m_eResult; }
    /// The version the controller had registered ("" when it gave none).
    const std::string& VersionRead() const { return m_strVersionRead; }
    /// True once the target version has been sent to the controller.
    bool VersionWritten() const { return m_bVersionWritten; }
    /// The log's verdict line of the run, without its line end ("" while it runs).
    const std::string& ResultText() const { return m_strResultText; }

  private:
    enum class EState { Idle, ModeAsked, VersionAsked, VersionWritten, ResetSent, Ended };

    CStep Send(const std::string& command, std::chrono::milliseconds wait, EState next);
    std::string ReadReply();
    void DiscardWaiting();
    CStep End(ERegistrationResult result);
    CStep EndCancelled();
    void Log(const char* text);

    INormalLink& m_link;
    std::function<void(const std::string&)> m_fnLog;
    EState m_eState = EState::Idle;
    ERegistrationResult m_eResult = ERegistrationResult::Running;
    std::string m_strVersionRead;
    bool m_bVersionWritten = false;
    bool m_bCancel = false;
    std::string m_strResultText;
};

/// A whole run with plain waits through `fnSleep`: the start line, then the port check and
/// the dialogue. `portName` empty is "no port chosen", unless the run has been asked to stop
/// already: then it ends cancelled.
ERegistrationResult RunRegistration(CVersionRegistration& run, const std::string& portName,
                                    const std::function<void(std::chrono::milliseconds)>& fnSleep);

/// The tools' exit status for how a registration ended: 0 registered or already current;
/// 1 not confirmed; 12 cancelled (as a cancelled write); 20 the port could not be opened or the
/// controller did not answer; 2 no port.
int RegistrationExitStatus(ERegistrationResult result);

/// The run record of a finished registration by `program` over `portName` ("COMn" or a device
/// path) that took `elapsedMs`.
CRunRecord DescribeRegistration(const CVersionRegistration& run, const std::string& portName,
                                const std::string& program, std::int64_t elapsedMs);
