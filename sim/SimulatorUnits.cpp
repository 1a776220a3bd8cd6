#include "sim/Simulator.h"

// The units at a controller's place: their serial numbers, their ports in the registry, their
// flash dumps, and the operator who brings and takes them.

std::string CSimulator::UnitSerial(unsigned unit) const {
    if (!m_config.m_operator || m_config.m_strUsbSerial.empty()) {
        return m_config.m_strUsbSerial;
    }
    return m_config.m_strUsbSerial + "-" + std::to_string(unit);
}

void CSimulator::RegisterPorts() {
    for (ESimMode mode : {ESimMode::Update, ESimMode::Normal}) {
        std::string why;
        // The same link keeps its number; the entry takes the unit's identity.
        const int number = m_config.m_pRegistry->Register(
            m_portDir.LinkPath(mode).string(), kSimPortDescription, Identity(mode), &why);
        if (number < 0) {
            Event(std::string(SimModeName(mode)) + " mode: not registered: " + why);
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        m_anCom[mode == ESimMode::Update ? 0 : 1] = number;
    }
}

void CSimulator::DumpUnit(std::string& note) const {
    // Called with m_mutex held, as the flash is read.
    const std::string name = (m_strSerial.empty() ? m_config.m_strUsbLocation : m_strSerial);
    const std::filesystem::path path = m_config.m_dumpDir / (name + ".bin");
    std::string why;
    note += (note.empty() ? "" : "; ") + (m_flash.Dump(path, m_config.m_bDumpWhole, &why)
                                              ? "write finished: flash dumped to " + path.string()
                                              : "write finished: flash not dumped: " + why);
}

void CSimulator::ActForOperator(SimTime now) {
    switch (m_operator->Take(now)) {
        case CSimOperator::EAction::EnterUpdate:
            if (Mode() == ESimMode::Normal) {
                Event("operator: F1 + Restart (into update mode)");
                SwitchMode(now, "F1 + Restart");
            }
            break;
        case CSimOperator::EAction::Leave:
            Leave(now);
            break;
        case CSimOperator::EAction::Arrive:
            Arrive(now);
            break;
        case CSimOperator::EAction::None:
            break;
    }
}

void CSimulator::Leave(SimTime now) {
    const std::string serial = Identity(ESimMode::Update).strSerial;
    Event("operator: unit " + std::to_string(Unit()) +
          (serial.empty() ? std::string() : " (" + serial + ")") + " unplugged");
    m_bUnplugged = true;
    if (m_port.IsOpen()) {
        Disappear(now, std::chrono::milliseconds(0), "unplugged");
    }
    m_restartAt = SimTime::max();
    m_backAt = SimTime::max();
}

void CSimulator::Arrive(SimTime now) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Another controller: erased flash, the version it left the factory with, its mode
        // at power-on. The fault counters stay with the place, not the unit.
        m_flash = CFlashModel();
        m_normal.SetVersion(m_config.m_strVersion);
        m_mode = m_config.m_startMode;
        m_nUnit = m_operator->Units();
        m_strSerial = UnitSerial(m_nUnit);
    }
    if (m_config.m_pRegistry != nullptr) {
        RegisterPorts();
    }
    const std::string serial = Identity(ESimMode::Update).strSerial;
    Event("operator: unit " + std::to_string(Unit()) +
          (serial.empty() ? std::string() : " (" + serial + ")") + " plugged in");
    m_bUnplugged = false;
    m_backAt = now;
}
