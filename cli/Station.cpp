#include "cli/Station.h"

#include <algorithm>

#include "serial/PortWatch.h"

CStation::CStation(CStationConfig config, IStationWork& work, IStationListener& listener)
    : m_config(std::move(config)), m_work(work), m_listener(listener) {}

bool CStation::IsUpdate(const CPortInfo& port) const {
    return !port.strLocation.empty() && HasUsbId(port, m_config.updateId);
}

bool CStation::IsNormal(const CPortInfo& port) const {
    return !port.strLocation.empty() && HasUsbId(port, m_config.normalId);
}

const CPortInfo* CStation::PresentAt(const std::string& location, bool update) const {
    for (const CPortInfo& port : m_present) {
        if (port.strLocation == location && (update ? IsUpdate(port) : IsNormal(port))) {
            return &port;
        }
    }
    return nullptr;
}

CStationUnit* CStation::Find(const std::string& location) {
    for (const auto& unit : m_units) {
        if (unit->strLocation == location) {
            return unit.get();
        }
    }
    return nullptr;
}

void CStation::Notice(EStationNotice kind, const CStationUnit& unit, const char* phase,
                      const std::string& text, bool ok) {
    m_listener.OnNotice({kind, unit, phase, text, ok});
}

CStationUnit& CStation::Take(const CPortInfo& port, bool update, Clock::time_point now) {
    auto unit = std::make_unique<CStationUnit>();
    unit->strLocation = port.strLocation;
    unit->strSerial = port.strSerial;
    unit->port = port;
    unit->started = now;
    unit->nSightings = 1;
    unit->eState = update ? EUnitState::Writing : EUnitState::ToUpdateMode;
    // One line per location: a new unit takes the line of the last one there.
    for (auto& row : m_units) {
        if (row->strLocation == port.strLocation) {
            row = std::move(unit);
            return *row;
        }
    }
    m_units.push_back(std::move(unit));
    return *m_units.back();
}

void CStation::OnPortAppeared(const CPortInfo& port, Clock::time_point now) {
    const bool update = IsUpdate(port);
    if (!update && !IsNormal(port)) {
        return;  // not the controller, or no location to follow it by
    }
    std::erase_if(m_present, [&port](const CPortInfo& known) { return IsSamePort(known, port); });
    m_present.push_back(port);
    CStationUnit* unit = Find(port.strLocation);
    if (unit == nullptr || unit->bRemoved) {
        ArriveAtFreeLocation(port, update, now);
    } else {
        AppearAtUnit(*unit, port, update, now);
    }
}

void CStation::ArriveAtFreeLocation(const CPortInfo& port, bool update, Clock::time_point now) {
    if (m_bStop) {
        return;
    }
    if (m_config.nUnits > 0 && m_nTaken >= m_config.nUnits) {
        CStationUnit& unit = Take(port, update, now);
        unit.eState = EUnitState::Closing;
        unit.strDetail = "the station is closing: unplug it";
        Notice(EStationNotice::Appeared, unit);
        Notice(EStationNotice::Told, unit);
        return;
    }
    CStationUnit& unit = Take(port, update, now);
    unit.nNumber = ++m_nTaken;
    Notice(EStationNotice::Appeared, unit);
    if (update) {
        StartWrite(unit, port, now);
    } else if (m_config.bSkipCurrent) {
        StartVersionRead(unit, port, now);
    } else {
        TellToUpdateMode(unit, now);
    }
}

void CStation::AppearAtUnit(CStationUnit& unit, const CPortInfo& port, bool update,
                            Clock::time_point now) {
    // A unit that was told to enter update mode and never did may have been swapped for
    // another: a normal-mode port with another serial number is a new unit.
    if (!update && unit.eState == EUnitState::ToUpdateMode && !unit.bBusy && !unit.bWritten &&
        !unit.strSerial.empty() && !port.strSerial.empty() && unit.strSerial != port.strSerial) {
        --m_nTaken;
        unit.bRemoved = true;
        ArriveAtFreeLocation(port, update, now);
        return;
    }
    unit.bPresent = true;
    ++unit.nSightings;
    if (unit.strSerial.empty()) {
        unit.strSerial = port.strSerial;
    }
    if (m_bStop || unit.bBusy) {
        return;
    }
    if (update && unit.eState == EUnitState::ToUpdateMode) {
        StartWrite(unit, port, now);
    } else if (update && unit.eState == EUnitState::RewriteWait) {
        ++unit.nRewrites;
        StartWrite(unit, port, now);
    } else if (!update && unit.eState == EUnitState::RestartWait) {
        StartRegistration(unit, port, now);
    } else if (!update && unit.eState == EUnitState::Confirming) {
        StartVersionRead(unit, port, now);
    }
}

void CStation::OnPortVanished(const CPortInfo& port, Clock::time_point now) {
    static_cast<void>(now);
    const auto before = m_present.size();
    std::erase_if(m_present, [&port](const CPortInfo& known) { return IsSamePort(known, port); });
    if (before == m_present.size()) {
        return;  // not one the station follows
    }
    CStationUnit* unit = Find(port.strLocation);
    if (unit == nullptr || unit->bRemoved) {
        return;
    }
    if (PresentAt(port.strLocation, true) != nullptr ||
        PresentAt(port.strLocation, false) != nullptr) {
        return;
    }
    unit->bPresent = false;
    // Ports go during a write's end, a restart and a reset too: only a unit that has nothing
    // more to do is taken as unplugged.
    if ((unit->eState == EUnitState::Finished || unit->eState == EUnitState::Closing) &&
        !unit->bBusy) {
        unit->bRemoved = true;
        Notice(EStationNotice::Removed, *unit);
    }
}

void CStation::OnProgress(const std::string& location, int percent) {
    CStationUnit* unit = Find(location);
    if (unit == nullptr || unit->eState != EUnitState::Writing || percent == unit->nPercent) {
        return;
    }
    unit->nPercent = percent;
    Notice(EStationNotice::Progress, *unit);
}

void CStation::StartWrite(CStationUnit& unit, const CPortInfo& port, Clock::time_point now) {
    unit.port = port;
    unit.eState = EUnitState::Writing;
    unit.bBusy = true;
    unit.nPercent = 0;
    unit.phaseStarted = now;
    unit.nSightingsAtWrite = unit.nSightings;
    unit.strDetail.clear();
    Notice(EStationNotice::Started, unit, "write");
    m_work.StartWrite(unit);
}

void CStation::StartRegistration(CStationUnit& unit, const CPortInfo& port, Clock::time_point now) {
    unit.port = port;
    unit.eState = EUnitState::Registering;
    unit.bBusy = true;
    unit.phaseStarted = now;
    unit.strDetail.clear();
    Notice(EStationNotice::Started, unit, "registration");
    m_work.StartRegistration(unit);
}

void CStation::StartVersionRead(CStationUnit& unit, const CPortInfo& port, Clock::time_point now) {
    unit.port = port;
    if (unit.eState != EUnitState::Confirming) {
        unit.eState = EUnitState::Checking;
        unit.phaseStarted = now;
    }
    unit.bBusy = true;
    Notice(EStationNotice::Started, unit,
           unit.eState == EUnitState::Confirming ? "read-back" : "version");
    m_work.StartVersionRead(unit);
}

void CStation::TellToUpdateMode(CStationUnit& unit, Clock::time_point now) {
    unit.eState = EUnitState::ToUpdateMode;
    if (const CPortInfo* port = PresentAt(unit.strLocation, true); port != nullptr) {
        StartWrite(unit, *port, now);
        return;
    }
    unit.strDetail = "enter update mode: F1 + Restart";
    Notice(EStationNotice::Told, unit);
}
