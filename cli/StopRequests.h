#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

/// Stop requests that come within this span of the first are that same request: `timeout -s
/// INT` signals the tool and then its whole process group, microseconds apart.
inline constexpr std::chrono::milliseconds kStopRequestSpan{1000};

/// Where a stop request comes from.
enum class EStopSource {
    Interrupt,  ///< the operator's keys: Ctrl-C (SIGINT), Ctrl-Break
    Terminate,  ///< a request to end (SIGTERM)
    HangUp,     ///< the terminal or console went away, or the system is shutting down
};

/// What a request asks of the run.
enum class EStopAction {
    Stop,       ///< the first request: the run stops at its next step
    Same,       ///< a repeat of a request already under way: nothing more
    EndAtOnce,  ///< an interrupt kStopRequestSpan or more after the first: end now
};

/// The stop requests of one run, shared by the handler that receives them (a signal handler,
/// or the console's control thread on Windows) and the run's own thread. Lock-free atomics
/// only, so that a POSIX signal handler may call Request.
class CStopRequests {
  public:
    /// Starts afresh with no request; `writing`, when given, is cleared by the first request
    /// so that a write stops before its next frame.
    void Reset(std::atomic<int>* writing);
    /// Lets go of the writing flag; later requests are still noted.
    void Release();

    /// Notes a request from `source` at `nowNs` on a monotonic clock (nanoseconds) and tells
    /// what it asks for.
    EStopAction Request(EStopSource source, std::int64_t nowNs);

    /// True once a stop has been asked for.
    bool StopRequested() const;
    /// True once an interrupt has asked to end at once.
    bool EndAtOnceRequested() const;

  private:
    std::atomic<std::atomic<int>*> m_pWriting{nullptr};
    std::atomic<std::int64_t> m_nFirstNs{0};  // 0: no request yet
    std::atomic<bool> m_bEndAtOnce{false};
};
