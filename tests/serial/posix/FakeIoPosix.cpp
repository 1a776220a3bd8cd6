/*
 * Answers the system calls of a serial device from a script, with time that passes only as Poll
 * moves the virtual clock. A test first queues arrivals, a hang-up and faults, then runs the code
 * under test and looks at the public records. Most calls take a queued fault before doing their
 * work. Arriving bytes sit in m_clock until Read takes them, while Write appends to m_written and
 * uses up m_nWriteRoom, which a Poll for POLLOUT refills.
 */
#include "tests/serial/posix/FakeIoPosix.h"

#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>

namespace corvanel::test {

void CFakePosixIo::HangUpAt(int atMs) {
    m_hangUp = m_clock.At(atMs);
}

void CFakePosixIo::FailNext(ECall call, int err) {
    m_faults[call].push_back(err);
}

void CFakePosixIo::FailIoctl(unsigned long request, int err) {
    m_ioctlFaults[request].push_back(err);
}

void CFakePosixIo::PollEventsNext(short revents) {
    m_pollEvents.push_back(revents);
}

// Uses up one entry per call and sets errno only for a real fault. With 0 and EIO queued, the
// first call goes through and the second fails with EIO.
bool CFakePosixIo::TakeFault(ECall call) {
    auto& queue = m_faults[call];
    if (queue.empty()) {
        return false;
    }
    const int err = queue.front();
    queue.pop_front();
    if (err == 0) {
        return false;
    }
    errno = err;
    return true;
}

bool CFakePosixIo::HungUp() const {
    return m_hangUp && *m_hangUp <= m_clock.Now();
}

// The earlier of the next arrival and the hang-up, or empty when neither is scripted.
std::optional<std::chrono::steady_clock::time_point> CFakePosixIo::NextEvent() const {
    std::optional<std::chrono::steady_clock::time_point> next = m_clock.NextArrival();
    if (m_hangUp && (!next || *m_hangUp < *next)) {
        next = m_hangUp;
    }
    return next;
}

int CFakePosixIo::Open(const char* path, int flags) {
    // Path and flags are recorded before the fault is taken, so a failed open still shows what was
    // asked for.
    m_strOpenedPath = path;
    m_nOpenFlags = flags;
    if (TakeFault(ECall::Open)) {
        return -1;
    }
    ++m_nOpens;
    return kFd;
}

int CFakePosixIo::Close(int fd) {
    // Counted before the fault, so a close that reports an error is in the count as well.
    if (fd == kFd) {
        ++m_nCloses;
    }
    return TakeFault(ECall::Close) ? -1 : 0;
}

ssize_t CFakePosixIo::Read(int /*fd*/, void* buffer, std::size_t length) {
    if (TakeFault(ECall::Read)) {
        return -1;
    }
    const std::size_t limit = m_nReadChunk != 0 ? std::min(length, m_nReadChunk) : length;
    const std::size_t got = m_clock.Take(static_cast<std::uint8_t*>(buffer), limit);
    // After the hang-up an empty read returns 0 even with m_bReadEagain set, so the caller can
    // tell end of file from no data yet.
    if (got == 0 && m_bReadEagain && !HungUp()) {
        errno = EAGAIN;
        return -1;
    }
    return static_cast<ssize_t>(got);
}

ssize_t CFakePosixIo::Write(int /*fd*/, const void* buffer, std::size_t length) {
    if (TakeFault(ECall::Write)) {
        return -1;
    }
    // Checked before the room, so that a device that is gone gives EIO and not EAGAIN, which would
    // invite another try.
    if (HungUp()) {
        errno = EIO;
        return -1;
    }
    if (m_nWriteRoom == 0) {
        errno = EAGAIN;
        return -1;
    }
    // With length 10, room 6 and chunk 4 this call takes 4 bytes and leaves room for 2; the next
    // takes 2 and the one after fails with EAGAIN.
    std::size_t take = std::min(length, m_nWriteRoom);
    if (m_nWriteChunk != 0) {
        take = std::min(take, m_nWriteChunk);
    }
    const auto* in = static_cast<const std::uint8_t*>(buffer);
    m_written.insert(m_written.end(), in, in + take);
    m_nWriteRoom -= take;
    return static_cast<ssize_t>(take);
}

int CFakePosixIo::Poll(int /*fd*/, short events, int timeoutMs, short* revents) {
    // The list is also the poll counter that the limit below checks.
    m_pollTimeouts.push_back(timeoutMs);
    *revents = 0;
    // Code that ignores what poll reports would spin here for ever on the frozen clock.
    if (m_pollTimeouts.size() > kMaxPolls) {
        ADD_FAILURE() << "more than " << kMaxPolls << " polls: the caller spins";
        errno = EINVAL;
        return -1;
    }
    if (TakeFault(ECall::Poll)) {
        const int err = errno;
        // A poll cannot outlast its own time-out: a delay of 50 with a time-out of 20 uses 20 ms.
        // A negative time-out sets no bound.
        const int used = timeoutMs < 0 ? m_nFaultDelayMs : std::min(m_nFaultDelayMs, timeoutMs);
        m_clock.Advance(CMs(used));
        errno = err;
        return -1;
    }
    // Scripted events win over the hang-up and the real state and take no time; an entry of 0
    // looks like a time-out.
    if (!m_pollEvents.empty()) {
        *revents = m_pollEvents.front();
        m_pollEvents.pop_front();
        return *revents != 0 ? 1 : 0;
    }
    if (HungUp()) {
        *revents = POLLHUP;
        return 1;
    }
    // Every path in this branch returns, so a poll for both directions is answered for writing
    // alone.
    if ((events & POLLOUT) != 0) {
        if (m_nWriteRefill != 0) {
            // Stops at SIZE_MAX, because room 3 plus a refill of SIZE_MAX would wrap round to 2.
            m_nWriteRoom =
                m_nWriteRoom > SIZE_MAX - m_nWriteRefill ? SIZE_MAX : m_nWriteRoom + m_nWriteRefill;
            *revents = POLLOUT;
            return 1;
        }
        if (timeoutMs < 0) {
            ADD_FAILURE() << "poll for POLLOUT without a time-out on a stuck device";
            *revents = POLLNVAL;
            return 1;
        }
        m_clock.Advance(CMs(timeoutMs));
        return 0;
    }
    if (m_clock.ArrivedNow() > 0) {
        *revents = POLLIN;
        return 1;
    }
    const auto next = NextEvent();
    // An event exactly at the end of the wait still counts: at 100 ms with a time-out of 30, one
    // due at 130 is reported.
    if (next && (timeoutMs < 0 || *next <= m_clock.Now() + CMs(timeoutMs))) {
        m_clock.MoveTo(*next + CMs(m_nWakeLateMs));
        *revents = HungUp() ? POLLHUP : POLLIN;
        return 1;
    }
    if (timeoutMs < 0) {
        ADD_FAILURE() << "poll for POLLIN without a time-out and nothing to come";
        *revents = POLLNVAL;
        return 1;
    }
    m_clock.Advance(CMs(timeoutMs + m_nWakeLateMs));
    return 0;
}

int CFakePosixIo::Ioctl(int /*fd*/, unsigned long request, void* arg) {
    // Failed requests are recorded as well, which matters to tests that count them.
    m_ioctls.push_back(request);
    auto& queue = m_ioctlFaults[request];
    if (!queue.empty()) {
        errno = queue.front();
        queue.pop_front();
        return -1;
    }
    if (request == FIONREAD) {
        *static_cast<int*>(arg) = static_cast<int>(m_clock.ArrivedNow());
    }
    return 0;
}

int CFakePosixIo::Flock(int /*fd*/, int operation) {
    m_nFlockOp = operation;
    return TakeFault(ECall::Flock) ? -1 : 0;
}

int CFakePosixIo::TcGetAttr(int /*fd*/, termios* settings) {
    if (TakeFault(ECall::TcGetAttr)) {
        return -1;
    }
    *settings = m_termios;
    return 0;
}

int CFakePosixIo::TcSetAttr(int /*fd*/, int /*when*/, const termios* settings) {
    if (TakeFault(ECall::TcSetAttr)) {
        return -1;
    }
    m_termios = *settings;
    m_bTermiosSet = true;
    return 0;
}

int CFakePosixIo::TcFlush(int /*fd*/, int /*queue*/) {
    ++m_nFlushes;
    // A flush that fails is counted but leaves the input as it was.
    if (TakeFault(ECall::TcFlush)) {
        return -1;
    }
    m_clock.DropArrived();
    return 0;
}

}  // namespace corvanel::test
