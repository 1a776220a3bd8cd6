#include "tests/serial/FakeLinkClock.h"

#include <algorithm>

namespace corvanel::test {

CFakeLinkClock::CFakeLinkClock() {
    // Any fixed point will do; away from the clock's epoch so that no arithmetic goes below it.
    m_start = CTimePoint{} + std::chrono::hours(1);
    m_now = m_start;
}

void CFakeLinkClock::Arrive(int atMs, const std::string& bytes) {
    CArrival arrival{At(atMs), bytes};
    const auto later =
        std::upper_bound(m_arrivals.begin(), m_arrivals.end(), arrival.at,
                         [](const CTimePoint& at, const CArrival& other) { return at < other.at; });
    m_arrivals.insert(later, arrival);
}

CFakeLinkClock::CMs CFakeLinkClock::Elapsed() const {
    return std::chrono::duration_cast<CMs>(m_now - m_start);
}

std::size_t CFakeLinkClock::ArrivedNow() const {
    std::size_t count = 0;
    for (const CArrival& arrival : m_arrivals) {
        if (arrival.at > m_now) {
            break;
        }
        count += arrival.bytes.size();
    }
    return count;
}

std::size_t CFakeLinkClock::Take(std::uint8_t* buffer, std::size_t length) {
    std::size_t got = 0;
    while (got < length && !m_arrivals.empty() && m_arrivals.front().at <= m_now) {
        std::string& bytes = m_arrivals.front().bytes;
        const std::size_t n = std::min(length - got, bytes.size());
        std::copy_n(bytes.begin(), n, buffer + got);
        got += n;
        bytes.erase(0, n);
        if (bytes.empty()) {
            m_arrivals.pop_front();
        }
    }
    return got;
}

void CFakeLinkClock::DropArrived() {
    while (!m_arrivals.empty() && m_arrivals.front().at <= m_now) {
        m_arrivals.pop_front();
    }
}

std::optional<CFakeLinkClock::CTimePoint> CFakeLinkClock::NextArrival() const {
    if (m_arrivals.empty()) {
        return std::nullopt;
    }
    return m_arrivals.front().at;
}

}  // namespace corvanel::test
