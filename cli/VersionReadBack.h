#pragma once

// The last step of an update: the controller is asked once more for its registered version
// ("FV_FR:"), after the registration and its reset, to confirm that it reports the version
// this program installs. Nothing printed, no global touched: callable on a worker thread per
// controller, each with its own link.

#include <chrono>
#include <functional>
#include <string>

class INormalLink;
class CStopSignals;

/// How a read-back ended.
enum class EReadBack {
    Confirmed,   ///< the controller reports the target version
    Differs,     ///< it reports another version (or an empty one)
    NoAnswer,    ///< it did not answer "FV_FR:" in time
    OpenFailed,  ///< the port could not be opened before the deadline
    Cancelled,   ///< the stop request came first; nothing more is sent
};

/// What a read-back found.
struct CReadBack {
    EReadBack eResult = EReadBack::NoAnswer;
    std::string strVersion;  ///< the reply's bytes before its first CR LF
    int nOpenAttempts = 0;   ///< opens tried (a port just back from a reset may refuse at first)
};

/// How long a read-back waits for the answer's line end.
inline constexpr std::chrono::milliseconds kReadBackAnswerWait{1000};
/// The pause between two opens of a port that refused.
inline constexpr std::chrono::milliseconds kReadBackOpenRetry{250};

/// Opens `portName` ("COMn" or a device path) on `link`, trying again every kReadBackOpenRetry
/// until `openDeadline` while it refuses; sends "FV_FR:" and reads until a CR LF has come, at
/// most kReadBackAnswerWait; closes the link; and compares the version with `target`.
/// `fnWait` waits the time it is given and returns false when a stop request cut it short
/// (the read-back then ends Cancelled, the link closed).
CReadBack ReadBackVersion(INormalLink& link, const std::string& portName, const std::string& target,
                          std::chrono::steady_clock::time_point openDeadline,
                          const std::function<bool(std::chrono::milliseconds)>& fnWait);

/// The wait a read-back is given by a tool's run: `span`, cut short (false) by `stop`'s request.
std::function<bool(std::chrono::milliseconds)> WaitUnlessStopped(const CStopSignals& stop);
