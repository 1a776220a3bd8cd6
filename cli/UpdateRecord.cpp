/*
 * Builds an update's one record in two steps: a copy of the write's record, relabelled, then the
 * registration's findings laid over it.
 */
#include "cli/UpdateRecord.h"

CRunRecord UpdateRecordOfWrite(const CWriteOutcome& write, int rewrites) {
    CRunRecord record = write.record;
    record.strOperation = "update";
    record.writePhase = {true, write.nExitStatus, write.record.strResultText,
                         write.record.nElapsedMs};
    record.nRewrites = rewrites;
    return record;
}

// Touches neither the overall result nor the elapsed time; the caller settles those afterwards.
void AddRegistration(CRunRecord& record, const CRegisterOutcome& registration) {
    record.normalPort = registration.record.port;
    record.strVersionRead = registration.record.strVersionRead;
    record.strVersionWritten = registration.record.strVersionWritten;
    record.registerPhase = {true, registration.nExitStatus, registration.record.strResultText,
                            registration.record.nElapsedMs};
}
