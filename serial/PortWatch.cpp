#include "serial/PortWatch.h"

#include <algorithm>
#include <utility>

bool IsSamePort(const CPortInfo& a, const CPortInfo& b) {
    return a.strDevice == b.strDevice && a.nCom == b.nCom && a.strVendorId == b.strVendorId &&
           a.strProductId == b.strProductId && a.strSerial == b.strSerial &&
           a.strInterface == b.strInterface && a.strLocation == b.strLocation;
}

std::vector<CPortEvent> DiffPorts(const std::vector<CPortInfo>& before,
                                  const std::vector<CPortInfo>& after) {
    // Each port of one list pairs with at most one of the other, so that two equal entries
    // (a listing may repeat one) are counted as two.
    std::vector<bool> kept(after.size(), false);
    std::vector<CPortEvent> events;
    for (const CPortInfo& old : before) {
        bool found = false;
        for (std::size_t i = 0; i < after.size() && !found; ++i) {
            if (!kept[i] && IsSamePort(old, after[i])) {
                kept[i] = true;
                found = true;
            }
        }
        if (!found) {
            events.push_back({CPortEvent::EKind::Vanished, old});
        }
    }
    for (std::size_t i = 0; i < after.size(); ++i) {
        if (!kept[i]) {
            events.push_back({CPortEvent::EKind::Appeared, after[i]});
        }
    }
    return events;
}

CPortWatch::CPortWatch(IPortCatalogue& catalogue, std::chrono::milliseconds interval)
    : m_catalogue(catalogue), m_interval(interval) {}

CPortWatch::~CPortWatch() {
    Stop();
}

void CPortWatch::SetListener(std::function<void(const CPortEvent&)> listener) {
    std::lock_guard<std::mutex> polling(m_pollMutex);
    m_listener = std::move(listener);
}

void CPortWatch::Start() {
    if (m_thread.joinable()) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStop = false;
    }
    Poll();
    m_thread = std::thread(&CPortWatch::Run, this);
}

void CPortWatch::Stop() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void CPortWatch::Run() {
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_bStop) {
        // From the end of one listing to the start of the next, so a slow listing never
        // makes the polls pile up.
        if (m_wake.wait_for(lock, m_interval, [this] { return m_bStop; })) {
            break;
        }
        lock.unlock();
        Poll();
        lock.lock();
    }
}

void CPortWatch::Poll() {
    std::lock_guard<std::mutex> polling(m_pollMutex);
    std::string error;
    std::vector<CPortInfo> unnumbered;
    std::vector<CPortInfo> ports = m_catalogue.ListPorts(&error, &unnumbered);
    // A port without a COM number is still there and may still be opened by its device.
    ports.insert(ports.end(), std::make_move_iterator(unnumbered.begin()),
                 std::make_move_iterator(unnumbered.end()));
    std::vector<CPortEvent> events;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        events = DiffPorts(m_ports, ports);
        m_ports = std::move(ports);
        m_strError = std::move(error);
        ++m_nPolls;
        for (const CPortEvent& event : events) {
            if (m_events.size() == kMaxQueued) {
                m_events.pop_front();
            }
            m_events.push_back(event);
        }
    }
    m_changed.notify_all();
    if (m_listener) {
        for (const CPortEvent& event : events) {
            m_listener(event);
        }
    }
}

std::vector<CPortInfo> CPortWatch::Ports() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_ports;
}

std::string CPortWatch::LastError() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_strError;
}

unsigned long CPortWatch::Polls() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nPolls;
}

EWatchWait CPortWatch::Wait(std::unique_lock<std::mutex>& lock, const std::function<bool()>& ready,
                            Clock::time_point deadline, const std::function<bool()>& cancel) {
    while (!ready()) {
        if (cancel) {
            // The caller's request may take locks of its own: never ask it under ours.
            lock.unlock();
            const bool stop = cancel();
            lock.lock();
            if (stop) {
                return EWatchWait::Cancelled;
            }
            if (ready()) {
                break;
            }
        }
        const Clock::time_point now = Clock::now();
        if (now >= deadline) {
            return EWatchWait::TimedOut;
        }
        m_changed.wait_until(lock, cancel ? std::min(deadline, now + kCancelCheck) : deadline);
    }
    return EWatchWait::Found;
}

EWatchWait CPortWatch::NextEvent(CPortEvent& event, Clock::time_point deadline,
                                 const std::function<bool()>& cancel) {
    std::unique_lock<std::mutex> lock(m_mutex);
    const EWatchWait result = Wait(
        lock, [this] { return !m_events.empty(); }, deadline, cancel);
    if (result == EWatchWait::Found) {
        event = std::move(m_events.front());
        m_events.pop_front();
    }
    return result;
}

EWatchWait CPortWatch::WaitForPort(const std::function<bool(const CPortInfo&)>& match,
                                   Clock::time_point deadline, const std::function<bool()>& cancel,
                                   CPortInfo& port) {
    std::unique_lock<std::mutex> lock(m_mutex);
    const CPortInfo* found = nullptr;
    const EWatchWait result = Wait(
        lock,
        [&] {
            const auto it = std::find_if(m_ports.begin(), m_ports.end(), match);
            found = it == m_ports.end() ? nullptr : &*it;
            return found != nullptr;
        },
        deadline, cancel);
    if (result == EWatchWait::Found) {
        port = *found;
    }
    return result;
}

EWatchWait CPortWatch::WaitForVanish(const CPortInfo& port, Clock::time_point deadline,
                                     const std::function<bool()>& cancel) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return Wait(
        lock,
        [&] {
            return std::none_of(m_ports.begin(), m_ports.end(), [&](const CPortInfo& present) {
                return IsSamePort(present, port);
            });
        },
        deadline, cancel);
}
