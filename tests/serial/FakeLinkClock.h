#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace corvanel::test {

/// The virtual clock of a fake serial device and the bytes scripted to arrive on it. Each
/// platform's fake (FakeIoPosix, FakeCommWin32) keeps one and moves it where its own calls
/// would have waited, so that nothing waits for real time.
class CFakeLinkClock {
  public:
    using CMs = std::chrono::milliseconds;
    using CTimePoint = std::chrono::steady_clock::time_point;

    CFakeLinkClock();

    /// `bytes` arrive `atMs` after the start of the clock.
    void Arrive(int atMs, const std::string& bytes);
    /// Time since the start of the clock.
    CMs Elapsed() const;

    /// Now on the virtual clock.
    CTimePoint Now() const { return m_now; }
    /// Moves the clock to `at`.
    void MoveTo(CTimePoint at) { m_now = at; }
    /// Moves the clock on by `span`.
    void Advance(CMs span) { m_now += span; }
    /// The start of the clock and `atMs` after it.
    CTimePoint At(int atMs) const { return m_start + CMs(atMs); }

    /// Bytes arrived by now and not taken yet.
    std::size_t ArrivedNow() const;
    /// Takes up to `length` of the bytes arrived by now, in order; the number taken.
    std::size_t Take(std::uint8_t* buffer, std::size_t length);
    /// Drops every byte arrived by now.
    void DropArrived();
    /// When the next bytes not taken yet arrive (perhaps already); none when nothing is due.
    std::optional<CTimePoint> NextArrival() const;

  private:
    struct CArrival {
        CTimePoint at;
        std::string bytes;
    };

    CTimePoint m_start;
    CTimePoint m_now;
    std::deque<CArrival> m_arrivals;
};

}  // namespace corvanel::test
