#include "cli/StationUnit.h"

const char* StateName(EUnitState state) {
    switch (state) {
        case EUnitState::Checking:
            return "checking version";
        case EUnitState::ToUpdateMode:
            return "to update mode";
        case EUnitState::Writing:
            return "writing";
        case EUnitState::RewriteWait:
            return "re-write wait";
        case EUnitState::RestartWait:
            return "restart wait";
        case EUnitState::Registering:
            return "registering";
        case EUnitState::Confirming:
            return "reading back";
        case EUnitState::Finished:
            return "finished";
        case EUnitState::Closing:
            return "closing";
    }
    return "";
}

const char* ResultName(EUnitResult result) {
    switch (result) {
        case EUnitResult::None:
            return "";
        case EUnitResult::Done:
            return "done";
        case EUnitResult::Current:
            return "current";
        case EUnitResult::Failed:
            return "failed";
        case EUnitResult::Stopped:
            return "stopped";
    }
    return "";
}
