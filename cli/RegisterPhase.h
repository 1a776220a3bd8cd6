#pragma once

// The version registration as a phase of a tool's run: the normal-mode dialogue on a port
// already chosen, its log reported to an observer line by line as it happens, and its outcome
// handed back for the caller to report and record. Nothing here prints, installs a signal
// handler or writes the run record.

#include <functional>
#include <string>
#include <vector>

#include "app/RunRecord.h"
#include "cli/PhaseObserver.h"
#include "cli/PortChoice.h"
#include "registration/VersionRegistration.h"

class CLinkTrace;

/// How a registration phase ended.
struct CRegisterOutcome {
    ERegistrationResult eResult = ERegistrationResult::Running;
    int nExitStatus = 0;                ///< the tool's exit status for it
    std::string strVersionRead;         ///< the version the controller had registered
    CRunRecord record;                  ///< what the run record keeps of it
    std::vector<std::string> logTexts;  ///< the log texts, as the observer had them
    std::vector<std::string> notes;     ///< the lines that the report says beside the log
};

/// Registers the firmware version over `port` (its name: "COMn" or a device path; empty when
/// a run asked to stop already has none): the start line, "MODE?", "FV_FR:" and, when the
/// version differs, "FV_FS:" and "RESET:", with every command and answer traced into `trace`
/// when it is given. A stop request ends the run at its next step, at most one reply wait
/// later. `fnBack`, when given, is asked during the wait after the reset (which only gives the
/// controller time to restart): true, the controller is back, ends the wait. Returns how it
/// ended.
CRegisterOutcome RunRegisterPhase(const CPhaseContext& context, const CChosenPort& port,
                                  CLinkTrace* trace = nullptr,
                                  const std::function<bool()>& fnBack = {});
