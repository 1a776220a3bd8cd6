#pragma once

#include <atomic>

#include "cli/StopRequests.h"

/// The operator's and the system's requests to stop become the stop request of a tool's run
/// while the object lives (one object at a time): on POSIX Ctrl-C (SIGINT), SIGTERM and SIGHUP
/// (the terminal closed), let through even when the starting program left them blocked; on
/// Windows Ctrl-C, Ctrl-Break, the console closing and the system shutting down. A run makes
/// the object first of all, so that no request can end the process by its default action. The
/// handler only notes the request, and clears the writing flag when one is given, so that a write
/// stops before its next frame; the run's own thread asks StopRequested() and ForcedEndSignal() at
/// its steps and in its waits. A Ctrl-C (or Ctrl-Break) that comes kStopRequestSpan or more after
/// the first request asks to end at once. On Windows the process ends as soon as the handler of a
/// closing console returns: that handler waits, a few seconds at most, until the object goes, which
/// the run lets happen only once its result is reported and recorded.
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
    /// The signal of a Ctrl-C that asks to end at once (SIGINT); 0 while none came.
    int ForcedEndSignal() const;

    /// Ends the process as `signal` ends it by default, so that the parent (a shell, a script)
    /// learns that the run was interrupted; standard output and error are flushed first. On
    /// Windows the exit status is the one of a process a Ctrl-C ended (STATUS_CONTROL_C_EXIT).
    [[noreturn]] static void EndBySignal(int signal);
};
