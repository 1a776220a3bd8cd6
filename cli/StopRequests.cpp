#include "cli/StopRequests.h"

#include <algorithm>

// The signal handler touches these: they must never take a lock.
static_assert(std::atomic<std::atomic<int>*>::is_always_lock_free);
static_assert(std::atomic<std::int64_t>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

void CStopRequests::Reset(std::atomic<int>* writing) {
    m_nFirstNs.store(0);
    m_bEndAtOnce.store(false);
    m_pWriting.store(writing);
}

void CStopRequests::Release() {
    m_pWriting.store(nullptr);
}

EStopAction CStopRequests::Request(EStopSource source, std::int64_t nowNs) {
    // 0 means "no request": a clock that reads 0 still counts as a request.
    const std::int64_t now = std::max<std::int64_t>(nowNs, 1);
    std::int64_t first = 0;
    if (m_nFirstNs.compare_exchange_strong(first, now)) {
        if (std::atomic<int>* writing = m_pWriting.load()) {
            writing->store(0);
        }
        return EStopAction::Stop;
    }
    // Only the operator's own keys, pressed again after the first request has had its time,
    // give up on a clean end: a terminal or a service manager repeating itself does not.
    if (source == EStopSource::Interrupt &&
        now - first >= std::chrono::nanoseconds(kStopRequestSpan).count()) {
        m_bEndAtOnce.store(true);
        return EStopAction::EndAtOnce;
    }
    return EStopAction::Same;
}

bool CStopRequests::StopRequested() const {
    return m_nFirstNs.load() != 0;
}

bool CStopRequests::EndAtOnceRequested() const {
    return m_bEndAtOnce.load();
}
