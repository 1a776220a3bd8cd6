#pragma once

#include <chrono>
#include <string>

#include "sim/SimTypes.h"

/// How the simulated operator paces a controller's units.
struct COperatorSetup {
    /// A unit that arrived in normal mode is put into update mode (F1 + Restart) this long
    /// after its port appeared.
    std::chrono::milliseconds enterUpdateAfter{300};
    /// A registered unit (FV_FS then RESET) is unplugged once its port has been back and
    /// quiet this long; so is a unit found current.
    std::chrono::milliseconds leaveAfter{500};
    /// The next unit arrives at the same place this long after the last one left.
    std::chrono::milliseconds arriveAfter{600};
    /// A unit whose work stalled (a write stopped or cancelled, a written unit nobody
    /// registers) is unplugged after this long without a frame or command.
    std::chrono::milliseconds giveUpAfter{3000};
    /// The version a unit that needs no update already has: such a unit, once asked for its
    /// version (FV_FR:) before it was put into update mode, is left alone and unplugged.
    std::string strCurrentVersion;
};

/// The operator at one controller's place, as a line's worker does it: a unit arrives in
/// normal mode and is put into update mode; after its write the controller restarts by itself
/// (the simulator's restart after a write); once its version is registered the unit is
/// unplugged, and a new one arrives. Only decides when; the simulator carries it out. Not
/// thread-safe: the simulator's thread owns it.
class CSimOperator {
  public:
    /// What the operator does now.
    enum class EAction {
        None,
        EnterUpdate,  ///< F1 + Restart: the normal port goes, the update port comes
        Leave,        ///< unplug the unit: its port goes
        Arrive,       ///< a new unit is plugged in at the same place
    };

    explicit CSimOperator(COperatorSetup setup);

    /// The unit's port appeared in `mode` (power-on, a restart, a reset, back after a
    /// hang-up).
    void PortAppeared(ESimMode mode, SimTime now);
    /// The unit answered `item` (`reply` as it goes out) at `now`; `version` is its
    /// registered version after it.
    void Answered(const CSimReply& reply, SimTime now, const std::string& version);

    /// When the next action is due; SimTime::max() when none is.
    SimTime NextDue() const;
    /// The action due at `now`, taken (None when nothing is due yet).
    EAction Take(SimTime now);

    /// How many units have arrived so far, the first one included.
    unsigned Units() const { return m_nUnits; }

  private:
    void Quiet(SimTime now, std::chrono::milliseconds time);

    COperatorSetup m_setup;
    unsigned m_nUnits = 1;
    bool m_bWritten = false;     // this unit's write ended with an acknowledged end frame
    bool m_bVersionSet = false;  // FV_FS: seen since the write
    bool m_bDone = false;        // registered, or current: to be unplugged when quiet
    bool m_bEntered = false;     // put into update mode
    SimTime m_enterAt = SimTime::max();
    SimTime m_leaveAt = SimTime::max();
    SimTime m_arriveAt = SimTime::max();
};
