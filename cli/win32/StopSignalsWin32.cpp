#include <windows.h>

#include <csignal>
#include <cstdint>
#include <cstdio>

#include "cli/StopSignals.h"
#include "cli/win32/ConsoleControlWin32.h"
#include "cli/win32/ConsoleWin32.h"

namespace {

// The handler runs on a thread of its own, which the system starts for each event.
CStopRequests g_requests;
// Set when the run has ended. Made once and never closed: a handler started just as the
// object goes must not wait on a handle closed under it.
HANDLE g_hRunEnded = nullptr;

std::int64_t MonotonicNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

CConsoleControl ConsoleControlOf(DWORD type) {
    switch (type) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            return {true, EStopSource::Interrupt, false};
        case CTRL_CLOSE_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            return {true, EStopSource::HangUp, true};
        default:
            // CTRL_LOGOFF_EVENT reaches only a tool run as a service, for any user's logoff:
            // not a request to this run. The next handler (the system's, which leaves a
            // service running) takes it.
            return {};
    }
}

BOOL WINAPI OnConsoleControl(DWORD type) {
    const CConsoleControl control = ConsoleControlOf(type);
    if (!control.bStopRequest) {
        return FALSE;
    }
    g_requests.Request(control.eSource, MonotonicNs());
    if (control.bWaitForRunEnd) {
        WaitForSingleObject(g_hRunEnded, static_cast<DWORD>(kCloseWait.count()));
    }
    return TRUE;
}

CStopSignals::CStopSignals(std::atomic<int>* writing) {
    static const HANDLE runEnded = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_hRunEnded = runEnded;
    ResetEvent(g_hRunEnded);
    g_requests.Reset(writing);
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

CStopSignals::~CStopSignals() {
    g_requests.Release();
    // The run is over, its result reported and recorded: a closing console may end us now.
    SetEvent(g_hRunEnded);
    SetConsoleCtrlHandler(OnConsoleControl, FALSE);
}

bool CStopSignals::StopRequested() const {
    return g_requests.StopRequested();
}

int CStopSignals::ForcedEndSignal() const {
    return g_requests.EndAtOnceRequested() ? SIGINT : 0;
}

void CStopSignals::EndBySignal(int) {
    std::fflush(stdout);
    std::fflush(stderr);
    GiveConsoleBack();
    // What a process that a Ctrl-C ended reports to cmd.exe or a script.
    ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
}
