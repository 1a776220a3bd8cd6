#pragma once

// The station's phases on workers: each unit's write, registration and version read on a
// thread of its own, reporting only through one queue that the station's thread empties. The
// units share nothing else here.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "cli/Station.h"

class CStopSignals;

/// One piece of news for the station's thread.
struct CStationEvent {
    enum class EKind { Appeared, Vanished, Progress, WriteEnded, RegistrationEnded, VersionRead };
    EKind eKind = EKind::Appeared;
    std::string strLocation;
    CPortInfo port;  ///< Appeared, Vanished
    int nPercent = 0;
    CStationWrite write;
    CStationRegistration registration;
    CStationVersion version;
};

/// The news of the port watch and the workers, in the order posted.
class CStationQueue {
  public:
    void Post(CStationEvent event);
    /// The oldest event; false when none came within `wait`.
    bool Take(CStationEvent& event, std::chrono::milliseconds wait);

  private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<CStationEvent> m_events;
};

/// Hands a station event to the station.
void Deliver(CStation& station, const CStationEvent& event, CStation::Clock::time_point now);

/// What every unit's write is given.
struct CStationImage {
    std::string strReaderPath;  ///< the session's private copy of the image
    std::string strRecordPath;  ///< the image as the records name it
    std::string strSha256;
    std::uint64_t nSize = 0;
    std::size_t nPack = 0;  ///< the block limit: 0 plain, else --pack's N
};

/// The real phases, on threads of their own.
class CStationWork : public IStationWork {
  public:
    CStationWork(CStationQueue& queue, const CStopSignals& stop, CStationImage image);
    /// Waits for every worker.
    ~CStationWork() override;
    CStationWork(const CStationWork&) = delete;
    CStationWork& operator=(const CStationWork&) = delete;

    void StartWrite(const CStationUnit& unit) override;
    void StartRegistration(const CStationUnit& unit) override;
    void StartVersionRead(const CStationUnit& unit) override;

    /// A port with `serial` appeared at `location` (called on the watch's thread): a registration
    /// waiting there for that controller's restart after the reset ends its wait.
    void NoteAppeared(const std::string& location, const std::string& serial);

    /// Joins the workers that have ended.
    void Reap();
    /// The signal of a Ctrl-C that asked a write to end at once; 0 while none did.
    int ForcedEndSignal() const { return m_nForcedSignal.load(); }

  private:
    struct CJob {
        std::thread thread;
        std::atomic<bool> bEnded{false};
    };
    template <class Body>
    void Launch(Body body);

    CStationQueue& m_queue;
    const CStopSignals& m_stop;
    const CStationImage m_image;
    std::list<std::unique_ptr<CJob>> m_jobs;  // touched by the station's thread only
    std::atomic<int> m_nForcedSignal{0};
    std::mutex m_sightingsMutex;
    std::map<std::string, unsigned> m_sightings;  // ports appeared, by location and serial
};

/// The command name the station's notes and records go by.
inline constexpr const char* kStationCommand = "corvanel station";
