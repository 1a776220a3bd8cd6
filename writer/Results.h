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
