#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <iterator>

#include "cli/StopSignals.h"

namespace {

// Shared with the handler, so lock-free atomics only: touching them there is async-signal-safe.
std::atomic<std::atomic<int>*> g_pWriting{nullptr};
std::atomic<std::int64_t> g_firstRequestNs{0};  // 0: no request yet
std::atomic<int> g_forcedSignal{0};
static_assert(std::atomic<std::atomic<int>*>::is_always_lock_free);
static_assert(std::atomic<std::int64_t>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction g_saved[std::size(kStopSignals)];

std::int64_t MonotonicNs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);  // async-signal-safe
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

extern "C" void OnStopSignal(int signal) {
    const int savedErrno = errno;
    const std::int64_t now = std::max<std::int64_t>(MonotonicNs(), 1);
    std::int64_t first = 0;
    if (g_firstRequestNs.compare_exchange_strong(first, now)) {
        if (std::atomic<int>* writing = g_pWriting.load()) {
            writing->store(0);
        }
    } else if (signal == SIGINT &&
               now - first >= std::chrono::nanoseconds(kStopRequestSpan).count()) {
        g_forcedSignal.store(signal);
    }
    errno = savedErrno;
}

}  // namespace

CStopSignals::CStopSignals(std::atomic<int>* writing) {
    g_firstRequestNs.store(0);
    g_forcedSignal.store(0);
    g_pWriting.store(writing);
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
}

CStopSignals::~CStopSignals() {
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
        sigaction(kStopSignals[i], &g_saved[i], nullptr);
    }
    g_pWriting.store(nullptr);
}

bool CStopSignals::StopRequested() const {
    return g_firstRequestNs.load() != 0;
}

int CStopSignals::ForcedEndSignal() const {
    return g_forcedSignal.load();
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
