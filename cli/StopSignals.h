#pragma once

#include <atomic>
#include <chrono>

/// Stop requests that come within this span of the first are that same request: `timeout -s
/// INT` signals the tool and then its whole process group, microseconds apart.
inline constexpr std::chrono::milliseconds kStopRequestSpan{1000};

/// Ctrl-C, SIGTERM and SIGHUP (the terminal closed) become the stop request of a tool's run
/// while the object lives (one object at a time). The handler only notes the request, and
/// clears the writing flag when one is given, so that a write stops before its next frame; the
/// run's own thread asks StopRequested() and ForcedEndSignal() at its steps and in its waits.
/// A Ctrl-C that comes kStopRequestSpan or more after the first request asks to end at once.
class CStopSignals {
  public:
    /// Takes the signals; `writing`, when given, is cleared by the first request.
    explicit CStopSignals(std::atomic<int>* writing = nullptr);
    /// Gives the signals back to the handlers that were in place before.
    ~CStopSignals();
    CStopSignals(const CStopSignals&) = delete;
    CStopSignals& operator=(const CStopSignals&) = delete;

    /// True once a stop has been asked for.
    bool StopRequested() const;
    /// The signal of a Ctrl-C that asks to end at once; 0 while none came.
    int ForcedEndSignal() const;

    /// Ends the process as `signal` ends it by default, so that the parent (a shell, a script)
    /// learns that the run was interrupted; standard output and error are flushed first.
    [[noreturn]] static void EndBySignal(int signal);
};
