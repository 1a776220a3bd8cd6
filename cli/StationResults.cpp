// The station's bookkeeping, second half: what each phase's end makes of a unit, the stop
// request, and the session's end and counts.
#include <algorithm>

#include "cli/Station.h"

namespace {

using namespace std::chrono_literals;

/// How long a read-back that got no answer waits before it asks again.
constexpr auto kReadBackRetry = 1s;
/// How long a port still listed after its write saw it go must stay listed to count as back:
/// four of the watch's listings.
constexpr auto kRewriteSettle = 1s;

std::int64_t Milliseconds(std::chrono::steady_clock::duration span) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(span).count();
}

bool RegistrationOk(ERegistrationResult result) {
    return result == ERegistrationResult::Registered ||
           result == ERegistrationResult::AlreadyCurrent;
}

}  // namespace

void CStation::OnWriteEnded(const std::string& location, const CStationWrite& write,
                            Clock::time_point now) {
    CStationUnit* unit = Find(location);
    if (unit == nullptr || unit->eState != EUnitState::Writing) {
        return;
    }
    unit->bBusy = false;
    unit->nPercent = -1;
    unit->bWritten = write.bWritten;
    unit->writeRecord = write.record;
    Notice(EStationNotice::PhaseDone, *unit, "write", write.strResultText, write.bWritten);
    if (write.bWritten) {
        AfterWrite(*unit, now);
    } else if (write.bStopped || m_bStop) {
        Finish(*unit, EUnitResult::Stopped, "its write was stopped", now);
    } else if (unit->nRewrites == 0) {
        unit->eState = EUnitState::RewriteWait;
        // A port that went away is written again only once it has come back: the one still
        // listed may be the watch's last sight of the one that went.
        const CPortInfo* port = PresentAt(location, true);
        if (port != nullptr && (!write.bPortGone || unit->nSightings > unit->nSightingsAtWrite)) {
            ++unit->nRewrites;
            StartWrite(*unit, *port, now);
            return;
        }
        unit->strDetail = write.bPortGone ? "its port went away: reconnect it in update mode"
                                          : "its write failed: put it in update mode again";
        // A port away for less than the watch's interval is never seen to go: one listed for
        // a while after the write saw it gone is back.
        unit->retryAt = now + kRewriteSettle;
        Notice(EStationNotice::Told, *unit);
    } else {
        Finish(*unit, EUnitResult::Failed, "written twice, failed twice: " + write.strResultText,
               now);
    }
}

void CStation::AfterWrite(CStationUnit& unit, Clock::time_point now) {
    if (m_config.bNoRegister) {
        Finish(unit, EUnitResult::Done, "written (no registration asked for)", now);
        return;
    }
    if (m_bStop) {
        Finish(unit, EUnitResult::Stopped, "written, not registered", now);
        return;
    }
    unit.eState = EUnitState::RestartWait;
    if (const CPortInfo* port = PresentAt(unit.strLocation, false); port != nullptr) {
        StartRegistration(unit, *port, now);
        return;
    }
    unit.strDetail = "restart it: its Restart key";
    Notice(EStationNotice::Told, unit);
}

void CStation::OnRegistrationEnded(const std::string& location, const CStationRegistration& run,
                                   Clock::time_point now) {
    CStationUnit* unit = Find(location);
    if (unit == nullptr || unit->eState != EUnitState::Registering) {
        return;
    }
    unit->bBusy = false;
    unit->bRegistered = true;
    unit->registerRecord = run.record;
    unit->strVersionRead = run.strVersionRead;
    Notice(EStationNotice::PhaseDone, *unit, "registration", run.strResultText,
           RegistrationOk(run.eResult));
    if (run.eResult == ERegistrationResult::Cancelled || m_bStop) {
        Finish(*unit, EUnitResult::Stopped, "its registration was stopped", now);
        return;
    }
    if (run.eResult != ERegistrationResult::Registered &&
        run.eResult != ERegistrationResult::NotConfirmed &&
        run.eResult != ERegistrationResult::AlreadyCurrent) {
        Finish(*unit, EUnitResult::Failed, "registration: " + run.strResultText, now);
        return;
    }
    // Read back once it is back from its reset (a not confirmed one too: it was reset all the
    // same, and only then is it the unit's own port again).
    unit->eState = EUnitState::Confirming;
    unit->phaseStarted = now;
    unit->retryAt = now;
    unit->strDetail = run.eResult == ERegistrationResult::NotConfirmed
                          ? "registration not confirmed: " + run.strResultText
                          : std::string();
    if (const CPortInfo* port = PresentAt(location, false); port != nullptr) {
        StartVersionRead(*unit, *port, now);
    }
}

void CStation::OnVersionRead(const std::string& location, const CStationVersion& version,
                             Clock::time_point now) {
    CStationUnit* unit = Find(location);
    if (unit == nullptr || !unit->bBusy ||
        (unit->eState != EUnitState::Checking && unit->eState != EUnitState::Confirming)) {
        return;
    }
    unit->bBusy = false;
    if (unit->eState == EUnitState::Confirming) {
        FinishRegistered(*unit, version, now);
        return;
    }
    Notice(EStationNotice::PhaseDone, *unit, "version",
           version.bAnswered ? version.strVersion : "no answer", version.bAnswered);
    unit->strVersionRead = version.strVersion;
    if (version.bAnswered && version.strVersion == kTargetVersion) {
        Finish(*unit, EUnitResult::Current, std::string("already ") + kTargetVersion, now);
    } else if (!m_bStop) {
        TellToUpdateMode(*unit, now);
    } else {
        unit->eState = EUnitState::ToUpdateMode;
    }
}

void CStation::FinishRegistered(CStationUnit& unit, const CStationVersion& version,
                                Clock::time_point now) {
    if (!version.bAnswered) {
        if (!m_bStop && now - unit.phaseStarted < m_config.confirmWait) {
            unit.retryAt = now + kReadBackRetry;  // not back from its reset yet
            return;
        }
        Notice(EStationNotice::PhaseDone, unit, "read-back", "no answer", false);
        Finish(unit, m_bStop ? EUnitResult::Stopped : EUnitResult::Failed,
               "no answer to FV_FR: after its registration", now);
        return;
    }
    unit.strVersionConfirmed = version.strVersion;
    const bool confirmed = version.strVersion == kTargetVersion;
    Notice(EStationNotice::PhaseDone, unit, "read-back", version.strVersion, confirmed);
    if (confirmed && unit.strDetail.empty()) {
        Finish(unit, EUnitResult::Done, std::string(kTargetVersion) + " confirmed", now);
    } else {
        Finish(unit, EUnitResult::Failed,
               unit.strDetail.empty() ? "read back " + version.strVersion : unit.strDetail, now);
    }
}

void CStation::OnTick(Clock::time_point now) {
    for (const auto& row : m_units) {
        CStationUnit& unit = *row;
        if (unit.bBusy || m_bStop) {
            continue;
        }
        if (unit.eState == EUnitState::RewriteWait && now >= unit.retryAt) {
            if (const CPortInfo* port = PresentAt(unit.strLocation, true); port != nullptr) {
                ++unit.nRewrites;
                StartWrite(unit, *port, now);
            }
            continue;
        }
        if (unit.eState != EUnitState::Confirming) {
            continue;
        }
        if (now - unit.phaseStarted >= m_config.confirmWait) {
            Notice(EStationNotice::PhaseDone, unit, "read-back", "did not come back", false);
            Finish(unit, EUnitResult::Failed, "it did not come back after its reset", now);
        } else if (now >= unit.retryAt) {
            if (const CPortInfo* port = PresentAt(unit.strLocation, false); port != nullptr) {
                StartVersionRead(unit, *port, now);
            }
        }
    }
}

void CStation::RequestStop(Clock::time_point now) {
    if (m_bStop) {
        return;
    }
    m_bStop = true;
    for (const auto& row : m_units) {
        CStationUnit& unit = *row;
        if (unit.bBusy || unit.eResult != EUnitResult::None) {
            continue;
        }
        // A unit some work was done on is given its record; one that only came is not.
        if (unit.eState == EUnitState::RestartWait || unit.eState == EUnitState::RewriteWait ||
            unit.eState == EUnitState::Confirming) {
            Finish(unit, EUnitResult::Stopped, "stopped before it was finished", now);
        }
    }
}

void CStation::Finish(CStationUnit& unit, EUnitResult result, const std::string& detail,
                      Clock::time_point now) {
    unit.eState = EUnitState::Finished;
    unit.eResult = result;
    unit.ended = now;
    unit.nPercent = -1;
    unit.strDetail = detail;
    switch (result) {
        case EUnitResult::Done:
            ++m_summary.nDone;
            m_nDoneMs += Milliseconds(now - unit.started);
            m_summary.nMeanMs = m_nDoneMs / m_summary.nDone;
            break;
        case EUnitResult::Current:
            ++m_summary.nCurrent;
            break;
        case EUnitResult::Failed:
            ++m_summary.nFailed;
            break;
        case EUnitResult::Stopped:
        case EUnitResult::None:
            ++m_summary.nStopped;
            break;
    }
    Notice(EStationNotice::Result, unit);
    if (PresentAt(unit.strLocation, true) == nullptr &&
        PresentAt(unit.strLocation, false) == nullptr) {
        unit.bPresent = false;
        unit.bRemoved = true;  // already gone: the location is free
        Notice(EStationNotice::Removed, unit);
    }
}

bool CStation::IsOver() const {
    const bool busy =
        std::any_of(m_units.begin(), m_units.end(), [](const auto& unit) { return unit->bBusy; });
    if (m_bStop) {
        return !busy;
    }
    if (m_config.nUnits == 0 || m_nTaken < m_config.nUnits || busy) {
        return false;
    }
    // Earlier units of a location were unplugged before the one there now was taken.
    return std::all_of(m_units.begin(), m_units.end(), [](const auto& unit) {
        return unit->nNumber == 0 || (unit->eResult != EUnitResult::None && unit->bRemoved);
    });
}

CStationSummary CStation::Summary() const {
    return m_summary;
}
