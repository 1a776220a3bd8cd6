#include "cli/VersionReadBack.h"

#include <cstdint>
#include <vector>

#include <algorithm>
#include <thread>

#include "cli/StopSignals.h"
#include "serial/NormalModeLink.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

/// How often the answer is looked for.
constexpr milliseconds kAnswerPoll{50};

/// Everything waiting on the link, appended to `reply`; false when the link failed.
bool TakeWaiting(INormalLink& link, std::string& reply) {
    const int waiting = link.BytesWaiting();
    if (waiting < 0) {
        return false;
    }
    if (waiting == 0) {
        return true;
    }
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(waiting));
    const int read = link.ReadExactly(buffer.data(), waiting);
    if (read < 0) {
        return false;
    }
    reply.append(buffer.begin(), buffer.begin() + read);
    return true;
}

/// Opens the port, again while it refuses and the deadline allows; false when it never opened
/// or the wait was cut short (`cancelled`).
bool OpenPatiently(INormalLink& link, const std::string& portName,
                   steady_clock::time_point deadline,
                   const std::function<bool(milliseconds)>& fnWait, CReadBack& result,
                   bool& cancelled) {
    for (;;) {
        ++result.nOpenAttempts;
        if (link.Open(portName) == 0) {
            return true;
        }
        if (steady_clock::now() + kReadBackOpenRetry > deadline) {
            return false;
        }
        if (!fnWait(kReadBackOpenRetry)) {
            cancelled = true;
            return false;
        }
    }
}

}  // namespace

CReadBack ReadBackVersion(INormalLink& link, const std::string& portName, const std::string& target,
                          steady_clock::time_point openDeadline,
                          const std::function<bool(milliseconds)>& fnWait) {
    CReadBack result;
    bool cancelled = false;
    if (!OpenPatiently(link, portName, openDeadline, fnWait, result, cancelled)) {
        result.eResult = cancelled ? EReadBack::Cancelled : EReadBack::OpenFailed;
        return result;
    }
    // What came before the question (the start-up chatter of a controller just reset) is not
    // its answer.
    std::string reply;
    TakeWaiting(link, reply);
    reply.clear();
    const std::string command = "FV_FR:\r\n";
    link.Write(reinterpret_cast<const std::uint8_t*>(command.data()),
               static_cast<int>(command.size()));
    std::size_t lineEnd = std::string::npos;
    for (milliseconds waited{0}; waited < kReadBackAnswerWait; waited += kAnswerPoll) {
        if (!fnWait(kAnswerPoll)) {
            cancelled = true;
            break;
        }
        if (!TakeWaiting(link, reply)) {
            break;  // the port went away: no answer
        }
        if (lineEnd = reply.find("\r\n"); lineEnd != std::string::npos) {
            break;
        }
    }
    link.Close();
    if (lineEnd == std::string::npos) {
        result.eResult = cancelled ? EReadBack::Cancelled : EReadBack::NoAnswer;
        return result;
    }
    result.strVersion = reply.substr(0, lineEnd);
    result.eResult = result.strVersion == target ? EReadBack::Confirmed : EReadBack::Differs;
    return result;
}

std::function<bool(std::chrono::milliseconds)> WaitUnlessStopped(const CStopSignals& stop) {
    return [&stop](milliseconds span) {
        constexpr milliseconds kStopPoll{20};
        const auto end = steady_clock::now() + span;
        while (!stop.StopRequested()) {
            const auto now = steady_clock::now();
            if (now >= end) {
                return true;
            }
            std::this_thread::sleep_for(std::min<steady_clock::duration>(end - now, kStopPoll));
        }
        return false;
    };
}
