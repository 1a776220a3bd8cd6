#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "serial/PortCatalogue.h"

/// A port that appeared or vanished, with its catalogue entry (for a vanished port, as it was
/// last seen).
struct CPortEvent {
    enum class EKind { Appeared, Vanished };
    EKind eKind = EKind::Appeared;
    CPortInfo port;
};

/// True when `a` and `b` are the same port: the same device and COM number, and the same USB
/// identity (vendor, product, serial number, interface) at the same location. A port whose
/// identity changes behind the same device is another port.
bool IsSamePort(const CPortInfo& a, const CPortInfo& b);

/// The events that lead from the port list `before` to `after`: the ports that vanished in
/// `before`'s order, then those that appeared in `after`'s order.
std::vector<CPortEvent> DiffPorts(const std::vector<CPortInfo>& before,
                                  const std::vector<CPortInfo>& after);

/// How a wait of the port watch ended.
enum class EWatchWait {
    Found,      ///< what was waited for is there
    TimedOut,   ///< the deadline passed first
    Cancelled,  ///< the caller's stop request came first
};

/// Watches the ports of a catalogue come and go: it lists them every `interval` on a thread of
/// its own and tells the differences, so within an interval and a listing of a change (a
/// listing opens no port). One body serves every system; the catalogue is the system's part.
/// Its users either take the stream of events (a listener, or NextEvent) or wait for one thing
/// (WaitForPort, WaitForVanish), with a deadline and a stop request that is asked again every
/// kCancelCheck. Thread-safe; the listener and the catalogue are called on one thread at a time.
class CPortWatch {
  public:
    using Clock = std::chrono::steady_clock;
    /// How often the thread lists the ports.
    static constexpr std::chrono::milliseconds kInterval{250};
    /// How often a wait asks its stop request.
    static constexpr std::chrono::milliseconds kCancelCheck{50};
    /// Events kept for NextEvent; beyond, the oldest are dropped.
    static constexpr std::size_t kMaxQueued = 1024;

    /// Over `catalogue`, which must outlive the watch.
    explicit CPortWatch(IPortCatalogue& catalogue, std::chrono::milliseconds interval = kInterval);
    /// Stops the thread.
    ~CPortWatch();
    CPortWatch(const CPortWatch&) = delete;
    CPortWatch& operator=(const CPortWatch&) = delete;

    /// Calls `listener` with each event in order, on the thread that polls (the watch's own
    /// once started). Set it before Start.
    void SetListener(std::function<void(const CPortEvent&)> listener);
    /// Polls once at once (so Ports() holds the present ports on return), then starts the
    /// thread. Harmless when started.
    void Start();
    /// Ends the thread; the waits still answer from the last poll. Harmless when not running.
    void Stop();
    /// Lists the ports once and tells what changed: what the thread does every interval, for
    /// tests in its place. The watch begins with no ports: its first poll tells every present
    /// port as appeared.
    void Poll();

    /// The ports of the last poll, in the catalogue's order (numbered ones first).
    std::vector<CPortInfo> Ports() const;
    /// What the last poll's listing reported as wrong (one line each); empty when nothing.
    std::string LastError() const;
    /// How many polls have been made.
    unsigned long Polls() const;

    /// Takes the oldest event not yet taken into `event`, waiting for one until `deadline`.
    /// `cancel` (may be empty) is the caller's stop request.
    EWatchWait NextEvent(CPortEvent& event, Clock::time_point deadline,
                         const std::function<bool()>& cancel);
    /// Waits until a present port satisfies `match` (one present already counts) and gives it
    /// in `port`.
    EWatchWait WaitForPort(const std::function<bool(const CPortInfo&)>& match,
                           Clock::time_point deadline, const std::function<bool()>& cancel,
                           CPortInfo& port);
    /// Waits until no present port is `port` (IsSamePort).
    EWatchWait WaitForVanish(const CPortInfo& port, Clock::time_point deadline,
                             const std::function<bool()>& cancel);

  private:
    void Run();
    /// Waits, holding `lock`, until `ready` (called with the lock held) is true.
    EWatchWait Wait(std::unique_lock<std::mutex>& lock, const std::function<bool()>& ready,
                    Clock::time_point deadline, const std::function<bool()>& cancel);

    IPortCatalogue& m_catalogue;
    const std::chrono::milliseconds m_interval;

    std::mutex m_pollMutex;  // one poll at a time, so events keep their order
    std::function<void(const CPortEvent&)> m_listener;

    mutable std::mutex m_mutex;  // what the polls leave for the readers
    std::condition_variable m_changed;
    std::condition_variable m_wake;  // the thread's: stop
    std::vector<CPortInfo> m_ports;
    std::deque<CPortEvent> m_events;
    std::string m_strError;
    unsigned long m_nPolls = 0;
    bool m_bStop = false;

    std::thread m_thread;
};
