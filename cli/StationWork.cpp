#include "cli/StationWork.h"

#include "cli/PhaseObserver.h"
#include "cli/PortChoice.h"
#include "cli/RegisterPhase.h"
#include "cli/StopSignals.h"
#include "cli/UpdateRecord.h"
#include "cli/VersionReadBack.h"
#include "cli/WritePhase.h"
#include "serial/NormalModeLink.h"
#include "writer/Results.h"

namespace {

/// A unit's phase reports its progress to the station's thread; its log stays in its record.
class CUnitObserver : public IPhaseObserver {
  public:
    CUnitObserver(CStationQueue& queue, std::string location)
        : m_queue(queue), m_strLocation(std::move(location)) {}
    void OnLog(const std::string&) override {}
    void OnProgress(int percent) override {
        CStationEvent event;
        event.eKind = CStationEvent::EKind::Progress;
        event.strLocation = m_strLocation;
        event.nPercent = percent;
        m_queue.Post(std::move(event));
    }
    void OnNote(const std::string&) override {}

  private:
    CStationQueue& m_queue;
    std::string m_strLocation;
};

/// The port of a unit as a phase takes it: by its device, found without another lookup.
CChosenPort ChosenPort(const CPortInfo& port) {
    return {port.strDevice.empty() ? "COM" + std::to_string(port.nCom) : port.strDevice, port.nCom,
            port.strDevice};
}

/// What a write's record keeps of the port: the unit's, as the station saw it.
CRunPort RunPort(const CPortInfo& port) {
    return {port.nCom, port.strDevice, port.strSerial};
}

}  // namespace

void CStationQueue::Post(CStationEvent event) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(std::move(event));
    }
    m_ready.notify_one();
}

bool CStationQueue::Take(CStationEvent& event, std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_ready.wait_for(lock, wait, [this] { return !m_events.empty(); })) {
        return false;
    }
    event = std::move(m_events.front());
    m_events.pop_front();
    return true;
}

void Deliver(CStation& station, const CStationEvent& event, CStation::Clock::time_point now) {
    switch (event.eKind) {
        case CStationEvent::EKind::Appeared:
            station.OnPortAppeared(event.port, now);
            break;
        case CStationEvent::EKind::Vanished:
            station.OnPortVanished(event.port, now);
            break;
        case CStationEvent::EKind::Progress:
            station.OnProgress(event.strLocation, event.nPercent);
            break;
        case CStationEvent::EKind::WriteEnded:
            station.OnWriteEnded(event.strLocation, event.write, now);
            break;
        case CStationEvent::EKind::RegistrationEnded:
            station.OnRegistrationEnded(event.strLocation, event.registration, now);
            break;
        case CStationEvent::EKind::VersionRead:
            station.OnVersionRead(event.strLocation, event.version, now);
            break;
    }
}

CStationWork::CStationWork(CStationQueue& queue, const CStopSignals& stop, CStationImage image)
    : m_queue(queue), m_stop(stop), m_image(std::move(image)) {}

CStationWork::~CStationWork() {
    for (const auto& job : m_jobs) {
        if (job->thread.joinable()) {
            job->thread.join();
        }
    }
}

template <class Body>
void CStationWork::Launch(Body body) {
    Reap();
    auto job = std::make_unique<CJob>();
    CJob* raw = job.get();
    job->thread = std::thread([raw, body = std::move(body)] {
        body();
        raw->bEnded.store(true);
    });
    m_jobs.push_back(std::move(job));
}

void CStationWork::Reap() {
    for (auto it = m_jobs.begin(); it != m_jobs.end();) {
        if ((*it)->bEnded.load()) {
            (*it)->thread.join();
            it = m_jobs.erase(it);
        } else {
            ++it;
        }
    }
}

void CStationWork::StartWrite(const CStationUnit& unit) {
    Launch([this, location = unit.strLocation, port = unit.port] {
        CUnitObserver observer(m_queue, location);
        const CPhaseContext context{kStationCommand, observer, m_stop};
        std::atomic<int> writing{m_stop.StopRequested() ? 0 : 1};
        CWritePhase phase(context, writing, {m_image.strReaderPath, m_image.nPack, nullptr});
        if (phase.PrepareImage()) {
            phase.Run(ChosenPort(port));
        }
        const CWriteOutcome& outcome = phase.Outcome();
        if (outcome.nForcedSignal != 0) {
            m_nForcedSignal.store(outcome.nForcedSignal);
        }
        CStationEvent event;
        event.eKind = CStationEvent::EKind::WriteEnded;
        event.strLocation = location;
        event.write.bWritten = outcome.eRunEnd == ERunEnd::Finished && outcome.nResult == 0;
        event.write.bPortGone = outcome.bPortGone;
        event.write.bStopped = outcome.nResult == kResultCancelled;
        event.write.strResultText = outcome.record.strResultText;
        event.write.record = UpdateRecordOfWrite(outcome, 0);
        event.write.record.port = RunPort(port);
        // Posted while the phase lives: a write ended at once leaves its worker running, and
        // the phase waits for it when it goes.
        m_queue.Post(std::move(event));
    });
}

void CStationWork::NoteAppeared(const std::string& location, const std::string& serial) {
    std::lock_guard<std::mutex> lock(m_sightingsMutex);
    ++m_sightings[location + '\n' + serial];
}

void CStationWork::StartRegistration(const CStationUnit& unit) {
    // Keyed by the serial number too: the next unit plugged in at the place is not this one back.
    const std::string place = unit.strLocation + '\n' + unit.port.strSerial;
    unsigned seen = 0;
    {
        std::lock_guard<std::mutex> lock(m_sightingsMutex);
        seen = m_sightings[place];
    }
    Launch([this, location = unit.strLocation, place, port = unit.port, seen] {
        CUnitObserver observer(m_queue, location);
        const CPhaseContext context{kStationCommand, observer, m_stop};
        // A port at its place since the registration began is the controller back from its
        // reset: the read-back need not wait out the rest of the reset's pause, and a line's
        // operator may unplug the unit soon after.
        const auto back = [this, &place, seen] {
            std::lock_guard<std::mutex> lock(m_sightingsMutex);
            return m_sightings[place] > seen;
        };
        const CRegisterOutcome outcome = RunRegisterPhase(context, ChosenPort(port), nullptr, back);
        CStationEvent event;
        event.eKind = CStationEvent::EKind::RegistrationEnded;
        event.strLocation = location;
        event.registration.eResult = outcome.eResult;
        event.registration.strVersionRead = outcome.strVersionRead;
        event.registration.strResultText = outcome.record.strResultText;
        event.registration.record = outcome.record;
        event.registration.record.port = RunPort(port);
        m_queue.Post(std::move(event));
    });
}

void CStationWork::StartVersionRead(const CStationUnit& unit) {
    Launch([this, location = unit.strLocation, port = unit.port] {
        CNormalModeLink link;
        const CReadBack read =
            ReadBackVersion(link, ChosenPort(port).strName, kTargetVersion,
                            std::chrono::steady_clock::now(), WaitUnlessStopped(m_stop));
        CStationEvent event;
        event.eKind = CStationEvent::EKind::VersionRead;
        event.strLocation = location;
        event.version.bAnswered =
            read.eResult == EReadBack::Confirmed || read.eResult == EReadBack::Differs;
        event.version.strVersion = read.strVersion;
        m_queue.Post(std::move(event));
    });
}
