#pragma once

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
            return 32776;
        case kResultFormatError:
            return 32788;
        case kResultSendError:
            return 32789;
        case kResultReceiveError:
            return 32790;
        case kResultProcessStopped:
            return 32791;
        case kResultSizeError:
            return 32792;
        case kResultCancelled:
            return 32796;
        case kResultOutsideArea:
            return 32798;
        default:
            return 32790;
    }
}
