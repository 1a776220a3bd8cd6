#include "tests/serial/posix/FakeIoPosix.h"

#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace corvanel::test {

CFakePosixIo::CFakePosixIo() {
    // Any fixed point will do; away from the clock's epoch so that no arithmetic goes below it.
    m_start = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    m_now = m_start;
}

void CFakePosixIo::Arrive(int atMs, const std::string& bytes) {
    CArrival arrival{m_start + CMs(atMs), bytes};
    const auto later =
        std::upper_bound(m_arrivals.begin(), m_arrivals.end(), arrival.at,
                         [](const auto& at, const CArrival& other) { return at < other.at; });
    m_arrivals.insert(later, arrival);
}

void CFakePosixIo::HangUpAt(int atMs) {
    m_hangUp = m_start + CMs(atMs);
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

CFakePosixIo::CMs CFakePosixIo::Elapsed() const {
    return std::chrono::duration_cast<CMs>(m_now - m_start);
}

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
    return m_hangUp && *m_hangUp <= m_now;
}

std::size_t CFakePosixIo::ReadableNow() const {
    std::size_t count = 0;
    for (const CArrival& arrival : m_arrivals) {
        if (arrival.at > m_now) {
            break;
        }
        count += arrival.bytes.size();
    }
    return count;
}

std::optional<std::chrono::steady_clock::time_point> CFakePosixIo::NextEvent() const {
    std::optional<std::chrono::steady_clock::time_point> next;
    if (!m_arrivals.empty()) {
        next = m_arrivals.front().at;
    }
    if (m_hangUp && (!next || *m_hangUp < *next)) {
        next = m_hangUp;
    }
    return next;
}

int CFakePosixIo::Open(const char* path, int flags) {
    m_strOpenedPath = path;
    m_nOpenFlags = flags;
    if (TakeFault(ECall::Open)) {
        return -1;
    }
    ++m_nOpens;
    return kFd;
}

int CFakePosixIo::Close(int fd) {
    if (fd == kFd) {
        ++m_nCloses;
    }
    return TakeFault(ECall::Close) ? -1 : 0;
}

ssize_t CFakePosixIo::Read(int /*fd*/, void* buffer, std::size_t length) {
    if (TakeFault(ECall::Read)) {
        return -1;
    }
    std::size_t limit = m_nReadChunk != 0 ? std::min(length, m_nReadChunk) : length;
    auto* out = static_cast<char*>(buffer);
    std::size_t got = 0;
    while (got < limit && !m_arrivals.empty() && m_arrivals.front().at <= m_now) {
        std::string& bytes = m_arrivals.front().bytes;
        const std::size_t take = std::min(limit - got, bytes.size());
        std::memcpy(out + got, bytes.data(), take);
        got += take;
        bytes.erase(0, take);
        if (bytes.empty()) {
            m_arrivals.pop_front();
        }
    }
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
    if (HungUp()) {
        errno = EIO;
        return -1;
    }
    if (m_nWriteRoom == 0) {
        errno = EAGAIN;
        return -1;
    }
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
        const int used = timeoutMs < 0 ? m_nFaultDelayMs : std::min(m_nFaultDelayMs, timeoutMs);
        m_now += CMs(used);
        errno = err;
        return -1;
    }
    if (!m_pollEvents.empty()) {
        *revents = m_pollEvents.front();
        m_pollEvents.pop_front();
        return *revents != 0 ? 1 : 0;
    }
    if (HungUp()) {
        *revents = POLLHUP;
        return 1;
    }
    if ((events & POLLOUT) != 0) {
        if (m_nWriteRefill != 0) {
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
        m_now += CMs(timeoutMs);
        return 0;
    }
    if (ReadableNow() > 0) {
        *revents = POLLIN;
        return 1;
    }
    const auto next = NextEvent();
    if (next && (timeoutMs < 0 || *next <= m_now + CMs(timeoutMs))) {
        m_now = *next + CMs(m_nWakeLateMs);
        *revents = HungUp() ? POLLHUP : POLLIN;
        return 1;
    }
    if (timeoutMs < 0) {
        ADD_FAILURE() << "poll for POLLIN without a time-out and nothing to come";
        *revents = POLLNVAL;
        return 1;
    }
    m_now += CMs(timeoutMs + m_nWakeLateMs);
    return 0;
}

int CFakePosixIo::Ioctl(int /*fd*/, unsigned long request, void* arg) {
    m_ioctls.push_back(request);
    auto& queue = m_ioctlFaults[request];
    if (!queue.empty()) {
        errno = queue.front();
        queue.pop_front();
        return -1;
    }
    if (request == FIONREAD) {
        *static_cast<int*>(arg) = static_cast<int>(ReadableNow());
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
    if (TakeFault(ECall::TcFlush)) {
        return -1;
    }
    while (!m_arrivals.empty() && m_arrivals.front().at <= m_now) {
        m_arrivals.pop_front();
    }
    return 0;
}

}  // namespace corvanel::test
