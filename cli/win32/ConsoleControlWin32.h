#pragma once

// How the tool answers the console's control events on Windows (cli/win32 only).

#include <windows.h>

#include <chrono>

#include "cli/StopRequests.h"

/// How long the handler of a closing console holds the process, at most, for the run to end
/// and be recorded: the process ends as soon as the handler returns, and the system ends it
/// anyway some seconds after the console closed.
inline constexpr std::chrono::milliseconds kCloseWait{5000};

/// What a console control event means to a run.
struct CConsoleControl {
    bool bStopRequest = false;  ///< it asks the run to stop (the handler takes it)
    EStopSource eSource = EStopSource::Interrupt;
    bool bWaitForRunEnd = false;  ///< the process ends when the handler returns: wait first
};

/// The meaning of the console control event `type` (CTRL_C_EVENT ...).
CConsoleControl ConsoleControlOf(DWORD type);

/// The handler that CStopSignals installs while it lives: notes the stop request and, for a
/// closing console or a shutdown, returns only once the run has ended (the object has gone)
/// or kCloseWait has passed.
BOOL WINAPI OnConsoleControl(DWORD type);
