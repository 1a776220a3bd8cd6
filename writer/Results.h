#pragma once

#include "app/StringTable.h"

// Result codes of a firmware write run; 0 is success.
inline constexpr int kResultOk = 0;
inline constexpr int kResultFormatError = -4;
inline constexpr int kResultSendError = -6;
inline constexpr int kResultReceiveError = -7;
inline constexpr int kResultProcessStopped = -8;
inline constexpr int kResultSizeError = -10;
inline constexpr int kResultCancelled = -12;
inline constexpr int kResultOutsideArea = -13;

/// Number of the text that reports a run's result (0: success).
inline constexpr unsigned ResultStringId(int result) {
    switch (result) {
        case kResultOk:
            return IDS_UPDATE_SUCCESS;
        case kResultFormatError:
            return IDS_FILE_FORMAT_ERROR;
        case kResultSendError:
            return IDS_SEND_ERROR;
        case kResultReceiveError:
            return IDS_RECEIVE_ERROR;
        case kResultProcessStopped:
            return IDS_PROCESS_STOPPED;
        case kResultSizeError:
            return IDS_FILE_SIZE_ERROR;
        case kResultCancelled:
            return IDS_CANCELLED;
        case kResultOutsideArea:
            return IDS_ADDRESS_IN_ROM_AREA;
        default:
            return IDS_RECEIVE_ERROR;
    }
}
