/*
 * Runs one virtual controller behind a pseudo-terminal. Start() takes a port folder, enters the
 * COM numbers and brings up the first port, then leaves the work to a thread that Stop() ends and
 * joins. Appear() and Disappear() bring the current mode's port up and down, while RenewTerminal()
 * swaps the terminal under a controller that keeps running. Other threads reach the worker by
 * setting a request and writing to a pipe. m_mutex guards what they ask about, such as mode,
 * device and flash, and m_portChanged wakes those waiting for the port to come or go.
 */
#include "sim/Simulator.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace {

unsigned DefaultBaud(ESimMode mode) {
    // The updater's own line settings: the loader at 115200, the text commands at 19200.
    return mode == ESimMode::Update ? 115200u : 19200u;
}

int ModeIndex(ESimMode mode) {
    return mode == ESimMode::Update ? 0 : 1;
}

}  // namespace

std::string DefaultSimLocation() {
    static std::atomic<unsigned> s_nStarted{0};
    // Counting atomically gives each simulator of the process its own location: in process 4711
    // the first gets sim-4711, the second sim-4711-2.
    const unsigned nth = ++s_nStarted;
    const std::string location = "sim-" + std::to_string(::getpid());
    return nth == 1 ? location : location + "-" + std::to_string(nth);
}

bool CSimConfig::AddFault(const std::string& rule, std::string* error) {
    CFaultRule parsed;
    // Parsed into a local first, so a bad rule leaves m_faults as it was.
    if (!ParseFaultRule(rule, parsed, error)) {
        return false;
    }
    m_faults.push_back(parsed);
    return true;
}

// The parameter is empty once moved, so the other members read m_config. Members are initialised
// in the order of their declaration, not of this list, so m_config must be declared before them,
// and m_mode before m_pacer.
CSimulator::CSimulator(CSimConfig config)
    : m_config(std::move(config)),
      m_loader(m_flash, m_faults, m_trace),
      m_normal(m_config.m_strVersion, m_config.m_strModeReply, m_faults, m_trace),
      m_mode(m_config.m_startMode),
      m_pacer(m_config.m_link, DefaultBaud(m_mode), SimClock::now()) {
    for (const CFaultRule& rule : m_config.m_faults) {
        m_faults.Add(rule);
    }
    m_trace.SetSink(m_config.m_onTrace);
    if (m_config.m_operator) {
        m_operator.emplace(*m_config.m_operator);
    }
    m_strSerial = UnitSerial(m_nUnit);
}

CSimulator::~CSimulator() {
    Stop();
}

void CSimulator::Event(const std::string& line) const {
    if (m_config.m_onEvent) {
        m_config.m_onEvent(line);
    }
}

bool CSimulator::Start(std::string* error) {
    if (m_bRunning || m_hWake[0] >= 0) {
        if (error) {
            *error = "the simulator has already been started";
        }
        return false;
    }
    // Non-blocking, so that Wake() can never hang on a full pipe; close-on-exec keeps both ends
    // out of programs started later.
    if (pipe2(m_hWake, O_CLOEXEC | O_NONBLOCK) != 0) {
        if (error) {
            *error = std::string("cannot make a pipe: ") + std::strerror(errno);
        }
        return false;
    }
    // A folder given is this simulator's or none; the default one is shared out.
    if (m_config.m_portDir.empty() ? !m_portDir.OpenFirstFree(CPortDir::DefaultPath(), error)
                                   : !m_portDir.Open(m_config.m_portDir, error)) {
        return false;
    }
    // Settled before the ports are registered and before the thread starts, because Identity()
    // reports it as the location of both modes.
    if (m_config.m_strUsbLocation.empty()) {
        m_config.m_strUsbLocation = DefaultSimLocation();
    }
    if (m_config.m_pRegistry != nullptr) {
        RegisterPorts();
        // Entries of simulators that were killed lead nowhere any more; clear them away so
        // that they do not pile up. Ours were taken over above and keep their numbers.
        std::string why;
        // A failure here is only reported: old entries do not keep this simulator from starting.
        if (m_config.m_pRegistry->RemoveStale(&why) < 0) {
            Event("stale COM entries not removed: " + why);
        }
    }
    // The first port comes up on the caller's thread, so its failure can be returned. Stop() then
    // takes back the COM entries, and writes no dump because m_bRunning is still false.
    if (!Appear(SimClock::now(), error)) {
        Stop();
        return false;
    }
    m_bRunning = true;
    m_thread = std::thread(&CSimulator::Run, this);
    return true;
}

// The worker is joined first, so the rest has the port and the flash to itself. Each step checks
// whether there is anything to undo and marks it undone, which lets the destructor call this again
// after an explicit Stop().
void CSimulator::Stop() {
    if (m_thread.joinable()) {
        m_bStop = true;
        Wake();
        m_thread.join();
    }
    if (m_port.IsOpen()) {
        // Mode() locks m_mutex itself, so it has to be called before the guard below is taken.
        m_portDir.Withdraw(Mode());
        m_port.Close();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_strDevice.clear();
    }
    // Releases WaitForPortGone(), as the device is now empty; WaitForPort() checks again and waits
    // on until its timeout.
    m_portChanged.notify_all();
    for (ESimMode mode : {ESimMode::Update, ESimMode::Normal}) {
        int& number = m_anCom[ModeIndex(mode)];
        std::string why;
        if (number >= 0 && m_config.m_pRegistry != nullptr &&
            !m_config.m_pRegistry->Unregister(number, &why)) {
            Event(std::string(SimModeName(mode)) + " mode: COM" + std::to_string(number) +
                  " not removed: " + why);
        }
        number = -1;
    }
    if (m_bRunning && !m_config.m_dumpPath.empty()) {
        std::string why;
        if (DumpFlash(m_config.m_dumpPath, m_config.m_bDumpWhole, &why)) {
            Event("flash dumped to " + m_config.m_dumpPath.string());
        } else {
            Event("flash not dumped: " + why);
        }
    }
    m_bRunning = false;
    // Closed only after the join, since the worker is woken through this pipe. The -1 turns a
    // later Wake() into a no-op.
    for (int& handle : m_hWake) {
        if (handle >= 0) {
            close(handle);
            handle = -1;
        }
    }
}

// Only counts the request and wakes the worker, so the old port may still be there when this
// returns. Read Generation() before calling, then pass it to WaitForPort().
void CSimulator::Restart() {
    ++m_nRestarts;
    Wake();
}

void CSimulator::Wake() {
    if (m_hWake[1] >= 0) {
        const char byte = 1;
        // A full pipe already holds a wake-up; nothing is lost when this write fails.
        [[maybe_unused]] const ssize_t written = write(m_hWake[1], &byte, 1);
    }
}

ESimMode CSimulator::Mode() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_mode;
}

std::filesystem::path CSimulator::PortLink(ESimMode mode) const {
    return m_portDir.LinkPath(mode);
}

int CSimulator::ComNumber(ESimMode mode) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_anCom[ModeIndex(mode)];
}

CComIdentity CSimulator::Identity(ESimMode mode) const {
    const CSimUsbId& id = mode == ESimMode::Update ? m_config.m_updateId : m_config.m_normalId;
    std::lock_guard<std::mutex> lock(m_mutex);
    // A CDC port is the device's first interface, as the controller's is.
    return {id.strVendorId, id.strProductId, m_strSerial, "00", m_config.m_strUsbLocation};
}

unsigned CSimulator::Unit() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nUnit;
}

std::string CSimulator::Device() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_strDevice;
}

unsigned CSimulator::Generation() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nGeneration;
}

// With generation 3 this waits until Appear() has made it 4 and a device is there. The condition
// is tested before sleeping, so a port that came back before the call is not missed. False means
// the timeout passed.
bool CSimulator::WaitForPort(unsigned generation, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_portChanged.wait_for(
        lock, timeout, [&] { return m_nGeneration > generation && !m_strDevice.empty(); });
}

bool CSimulator::WaitForPortGone(unsigned generation, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    // A higher generation counts as gone too: the port may have left and returned before this
    // thread got to look.
    return m_portChanged.wait_for(
        lock, timeout, [&] { return m_nGeneration > generation || m_strDevice.empty(); });
}

std::vector<std::uint8_t> CSimulator::ReadFlash(std::uint32_t start, std::uint32_t end) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_flash.Read(start, end);
}

bool CSimulator::DumpFlash(const std::filesystem::path& path, bool whole,
                           std::string* error) const {
    // Held until the file is written, so the other methods that take m_mutex wait as long.
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_flash.Dump(path, whole, error);
}

std::string CSimulator::Version() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_normal.Version();
}

CLoaderModel::EState CSimulator::LoaderState() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_loader.State();
}

// Locks m_mutex through Identity(), so it must not be called with that mutex held.
std::string CSimulator::PortLine(ESimMode mode) const {
    std::string line = std::string(SimModeName(mode)) + " mode: " + kSimPortDescription;
    const int number = m_anCom[ModeIndex(mode)];
    if (number >= 0) {
        line += " (COM" + std::to_string(number) + ")";
    }
    const CComIdentity usb = Identity(mode);
    line += " -> " + m_portDir.LinkPath(mode).string() + " = " + m_port.SlavePath() + ", link " +
            DescribeLink(m_config.m_link, DefaultBaud(mode)) + ", USB " + usb.strVendorId + ":" +
            usb.strProductId;
    if (!usb.strSerial.empty()) {
        line += " serial " + usb.strSerial;
    }
    return line + " at " + usb.strLocation;
}

bool CSimulator::Appear(SimTime now, std::string* error) {
    const ESimMode mode = Mode();
    std::string why;
    if (!m_port.Open(&why) || !m_portDir.Publish(mode, m_port.SlavePath(), &why)) {
        // Also needed when the terminal opened but its link could not be published; m_backAt then
        // puts the next attempt off by the usual time away.
        m_port.Close();
        m_backAt = now + m_config.m_portAway;
        Event(std::string(SimModeName(mode)) + " mode: no port: " + why);
        if (error) {
            *error = why;
        }
        return false;
    }
    RenewCom(mode);
    // A new pacer, because the default speed changes with the mode, from 115200 to 19200 baud for
    // example.
    m_pacer = CLinkPacer(m_config.m_link, DefaultBaud(mode), now);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The controller has just powered up in this mode: nothing half-received survives.
        m_loader.Reset();
        m_normal.Reset();
        m_strDevice = m_port.SlavePath();
        // Raised under the same lock that sets the device, so a waiter never sees the new
        // generation with the old path.
        ++m_nGeneration;
    }
    m_portChanged.notify_all();
    Event(PortLine(mode));
    if (m_operator) {
        m_operator->PortAppeared(mode, now);
    }
    return true;
}

void CSimulator::Disappear(SimTime now, std::chrono::milliseconds away, const char* why) {
    const ESimMode mode = Mode();
    // The link goes before the terminal closes, so that nobody follows it to a dead one.
    m_portDir.Withdraw(mode);
    m_port.Close();
    // The wire goes with the port: nothing in flight arrives anywhere.
    m_in.clear();
    m_out.clear();
    m_bOutBlocked = false;
    m_backAt = now + away;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_strDevice.clear();
    }
    m_portChanged.notify_all();
    // An unplugged unit does not come back, so its line gives no return time.
    Event(std::string(SimModeName(mode)) + " mode: port gone (" + why + ")" +
          (m_bUnplugged ? std::string() : ", back in " + std::to_string(away.count()) + " ms"));
}

void CSimulator::RenewCom(ESimMode mode) {
    const int number = m_anCom[ModeIndex(mode)];
    std::string why;
    if (number >= 0 && m_config.m_pRegistry != nullptr &&
        !m_config.m_pRegistry->Renew(number, &why)) {
        // The port still works through its link; only its COM number does not lead to it.
        Event(std::string(SimModeName(mode)) + " mode: COM" + std::to_string(number) +
              " not renewed: " + why);
    }
}

bool CSimulator::RenewTerminal(SimTime now) {
    // The last client left its exclusive mode on, which keeps every unprivileged opener out,
    // us too. A real port's next session would start afresh; so does this one, on a new
    // terminal behind the same link. The controller itself goes on as it was.
    const ESimMode mode = Mode();
    m_port.Close();
    std::string why;
    if (!m_port.Open(&why) || !m_portDir.Publish(mode, m_port.SlavePath(), &why)) {
        Event(std::string(SimModeName(mode)) + " mode: no new terminal: " + why);
        // From here on it is an ordinary loss of the port: the link is withdrawn, and the later
        // Appear() starts both models afresh.
        Disappear(now, m_config.m_portAway, "terminal failed");
        return false;
    }
    RenewCom(mode);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The generation stays as it is, because the controller did not restart: WaitForPort()
        // with the current generation keeps waiting, although Device() now gives a new path.
        m_strDevice = m_port.SlavePath();
    }
    m_portChanged.notify_all();
    return true;
}
