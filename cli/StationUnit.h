#pragma once

// One controller on the station, followed by its USB location from the moment a port of it
// appears until it is unplugged: what it is doing, what came of each phase, and its result.

#include <chrono>
#include <string>

#include "app/RunRecord.h"
#include "serial/PortCatalogue.h"
#include "serial/PortIdentity.h"

/// Where a unit stands.
enum class EUnitState {
    Checking,      ///< in normal mode, its registered version being read (--skip-current)
    ToUpdateMode,  ///< in normal mode, told to enter update mode (F1 + Restart)
    Writing,       ///< its write runs
    RewriteWait,   ///< its write failed; the one re-write waits for it in update mode
    RestartWait,   ///< written; waits for it to restart in normal mode
    Registering,   ///< its version registration runs
    Confirming,    ///< registered; its version is read back
    Finished,      ///< its result is known; waits for it to be unplugged
    Closing,       ///< came after the station took its last unit; waits to be unplugged
};

/// How a unit ended.
enum class EUnitResult {
    None,     ///< not yet
    Done,     ///< written, registered and 01.033 read back (with --no-register: written)
    Current,  ///< already at 01.033 (--skip-current): left alone
    Failed,   ///< a write failed twice, or the registration or its read-back failed
    Stopped,  ///< a stop request ended its work
};

/// One controller on the station.
struct CStationUnit {
    using Clock = std::chrono::steady_clock;

    int nNumber = 0;  ///< the order it was taken in, from 1; 0 for a unit turned away
    std::string strLocation;
    std::string strSerial;  ///< its USB serial number, when a port of it had one
    EUnitState eState = EUnitState::ToUpdateMode;
    EUnitResult eResult = EUnitResult::None;
    bool bRemoved = false;  ///< unplugged after its result: the location is free again
    bool bPresent = true;   ///< a port of it is there now, as far as the watch has seen
    CPortInfo port;         ///< its port in the phase under way, or the last one seen
    int nRewrites = 0;
    int nPercent = -1;               ///< the write's progress; -1 while none runs
    bool bBusy = false;              ///< a phase of it runs on a worker
    int nSightings = 0;              ///< ports of it that appeared so far
    int nSightingsAtWrite = 0;       ///< as many when its last write began
    Clock::time_point started;       ///< when it was taken
    Clock::time_point phaseStarted;  ///< when the phase under way began
    Clock::time_point ended;         ///< when its result came
    Clock::time_point retryAt;       ///< when a read-back that got no answer is asked again

    // What its phases gave, for its record.
    bool bWritten = false;       ///< a write ran to its end
    CRunRecord writeRecord;      ///< the last write, as an update records it
    bool bRegistered = false;    ///< a registration ran
    CRunRecord registerRecord;   ///< the registration's record
    std::string strVersionRead;  ///< the version it had (--skip-current, or the registration's)
    std::string strVersionConfirmed;  ///< the version read back; empty when none was
    std::string strDetail;            ///< what the operator does now, or why it failed (one line)
};

/// "writing", "restart wait", ... as the table and the JSON lines name a state.
const char* StateName(EUnitState state);
/// "done", "current", "failed", "stopped"; "" for none.
const char* ResultName(EUnitResult result);
