#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <iterator>

#include "cli/StopSignals.h"

namespace {

// Shared with the handler: CStopRequests holds lock-free atomics only, so touching it there is
// async-signal-safe.
CStopRequests g_requests;

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction g_saved[std::size(kStopSignals)];
sigset_t g_savedMask;  // the calling thread's mask before the object took the signals

std::int64_t MonotonicNs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);  // async-signal-safe
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

extern "C" void OnStopSignal(int signal) {
    const int savedErrno = errno;
    const EStopSource source = signal == SIGINT    ? EStopSource::Interrupt
                               : signal == SIGTERM ? EStopSource::Terminate
                                                   : EStopSource::HangUp;
    g_requests.Request(source, MonotonicNs());
    errno = savedErrno;
}

}  // namespace

CStopSignals::CStopSignals(std::atomic<int>* writing) {
    g_requests.Reset(writing);
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : kStopSignals) {
        sigaddset(&action.sa_mask, signal);
    }
    action.sa_flags = 0;
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
        sigaction(kStopSignals[i], &action, &g_saved[i]);
    }
    // A program that started the tool with these signals blocked (they are inherited so) would
    // leave its run with no way to be stopped: they are let through while the object lives,
    // and one that came before is taken now. Threads started later inherit the mask.
    pthread_sigmask(SIG_UNBLOCK, &action.sa_mask, &g_savedMask);
}

CStopSignals::~CStopSignals() {
    sigset_t blockedBefore;
    sigemptyset(&blockedBefore);
    for (int signal : kStopSignals) {
        if (sigismember(&g_savedMask, signal) == 1) {
            sigaddset(&blockedBefore, signal);
        }
    }
    pthread_sigmask(SIG_BLOCK, &blockedBefore, nullptr);
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
        sigaction(kStopSignals[i], &g_saved[i], nullptr);
    }
    g_requests.Release();
}

bool CStopSignals::StopRequested() const {
    return g_requests.StopRequested();
}

int CStopSignals::ForcedEndSignal() const {
    return g_requests.EndAtOnceRequested() ? SIGINT : 0;
}

void CStopSignals::EndBySignal(int signal) {
    std::fflush(stdout);
    std::fflush(stderr);
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
    // Not reached unless the signal's default is to go on: end as a shell reports it.
    ::_exit(128 + signal);
}
