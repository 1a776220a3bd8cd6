#pragma once

// The run record of an update: one record of both phases, built from what each phase's own
// record keeps, so that a write and a registration are described the same way in an update as
// on their own.

#include "app/RunRecord.h"
#include "cli/RegisterPhase.h"
#include "cli/WritePhase.h"

/// An update's record as far as its (last) write: the write's own record as operation "update",
/// its result as the write phase's, and `rewrites` whole writes made again before it.
CRunRecord UpdateRecordOfWrite(const CWriteOutcome& write, int rewrites);

/// Adds the registration to an update's record: its port as the normal-mode port, the versions
/// read and written, its result as the registration phase's.
void AddRegistration(CRunRecord& record, const CRegisterOutcome& registration);
