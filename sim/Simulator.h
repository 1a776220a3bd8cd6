#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "serial/PortIdentity.h"
#include "sim/FaultPlan.h"
#include "sim/FlashModel.h"
#include "sim/LinkPacer.h"
#include "sim/LoaderModel.h"
#include "sim/NormalModel.h"
#include "sim/PortDir.h"
#include "sim/PortRegistry.h"
#include "sim/PtyPort.h"
#include "sim/SimOperator.h"
#include "sim/SimTrace.h"
#include "sim/SimTypes.h"

/// The description the controller's ports carry in the port lists.
inline constexpr const char* kSimPortDescription = "Stage Controller Usb Cdc Port";

/// A USB vendor and product id, four lowercase hex digits each.
using CSimUsbId = CUsbId;

/// Everything a simulator run is given.
struct CSimConfig {
    ESimMode m_startMode = ESimMode::Update;
    std::string m_strVersion = "01.032";   ///< registered firmware version at power-on
    std::string m_strModeReply = "LOCAL";  ///< answer to "MODE?"
    CLinkSetup m_link;
    std::vector<CFaultRule> m_faults;
    /// Folder of the port links; empty: CPortDir::DefaultPath().
    std::filesystem::path m_portDir;
    /// Registry the ports are entered in; null: none. Not owned; must outlive the run.
    ISimPortRegistry* m_pRegistry = nullptr;
    /// How long the port stays away on a restart, a reset or a hang-up.
    std::chrono::milliseconds m_portAway{1000};
    /// The ports' USB ids in update and normal mode: the simulator's own, made up for it (no
    /// controller has them); a real controller's are what `corvanel ports` shows.
    CSimUsbId m_updateId{"1209", "0001"};
    CSimUsbId m_normalId{"1209", "0002"};
    /// The ports' USB serial number; empty: none. With an operator, the stem of its units'
    /// serial numbers: unit n's is this, "-" and n.
    std::string m_strUsbSerial;
    /// Where the ports hang, the same in both modes; empty: DefaultSimLocation().
    std::string m_strUsbLocation;
    /// After a write whose end frame was acknowledged, restart into normal mode by itself
    /// this long after the acknowledgement went out; none: wait for the Restart key.
    std::optional<std::chrono::milliseconds> m_restartAfter;
    /// Flash dump written when a write ends and when the run stops; empty: none.
    std::filesystem::path m_dumpPath;
    bool m_bDumpWhole = false;  ///< dump all 512 KB rather than the write window
    /// Folder where each unit's write window is dumped when its write ends, as
    /// "<serial number>.bin" ("<location>.bin" without one); empty: none.
    std::filesystem::path m_dumpDir;
    /// Plays the operator at this controller's place (units arrive, are updated, leave);
    /// none: the controller stays, and only the Restart key and --restart-after move it.
    std::optional<COperatorSetup> m_operator;
    /// Port events for people ("update mode: ... -> path"); called on the simulator's thread.
    std::function<void(const std::string&)> m_onEvent;
    /// Each trace line as it is made; called on the simulator's thread.
    std::function<void(const std::string&)> m_onTrace;

    /// Parses `rule` and adds it; false with `error`.
    bool AddFault(const std::string& rule, std::string* error = nullptr);
};

/// A location of the simulator's own, unique among the simulators running: "sim-<pid>" for a
/// process's first, "sim-<pid>-2" for its second and so on. No USB port is named so.
std::string DefaultSimLocation();

/// The virtual stage controller, run in a thread of the calling process: one mode at a
/// time shows up as a pseudo-terminal behind a stable link, speaks the update-mode frame
/// exchange or the normal-mode commands, and answers with the configured faults and link
/// timing.
class CSimulator {
  public:
    explicit CSimulator(CSimConfig config);
    /// Stops the run.
    ~CSimulator();
    CSimulator(const CSimulator&) = delete;
    CSimulator& operator=(const CSimulator&) = delete;

    /// Takes the port folder, registers both ports, makes the start mode's port and starts
    /// the thread. False with `error` (no port, link or registry entry left behind). A
    /// simulator is started once.
    bool Start(std::string* error);
    /// Ends the run: the port goes, the links and registry entries are removed, the flash
    /// is dumped when asked. Harmless when not running.
    void Stop();
    /// The operator's Restart key: the port goes and the other mode's comes after the
    /// configured pause.
    void Restart();

    /// Mode the controller is in (or restarting into).
    ESimMode Mode() const;
    /// Stable link of `mode`'s port (present only while that port is).
    std::filesystem::path PortLink(ESimMode mode) const;
    /// COM number of `mode`'s port, -1 when not registered.
    int ComNumber(ESimMode mode) const;
    /// The USB identity and location `mode`'s port is registered with; the serial number
    /// changes with each unit the operator brings.
    CComIdentity Identity(ESimMode mode) const;
    /// The unit now at the controller's place, counted from 1 (always 1 without an operator).
    unsigned Unit() const;
    /// "/dev/pts/N" of the port present now; empty while it is away.
    std::string Device() const;
    /// Counts the appearances of a port; a new one each restart, reset or hang-up.
    unsigned Generation() const;
    /// Waits until a port of a generation after `generation` is present; false on timeout.
    bool WaitForPort(unsigned generation, std::chrono::milliseconds timeout) const;
    /// Waits until the port of `generation` has gone; false on timeout.
    bool WaitForPortGone(unsigned generation, std::chrono::milliseconds timeout) const;

    /// Copy of flash [start, end] (empty when outside the flash).
    std::vector<std::uint8_t> ReadFlash(std::uint32_t start, std::uint32_t end) const;
    /// Writes the flash like the dump option does.
    bool DumpFlash(const std::filesystem::path& path, bool whole, std::string* error) const;
    /// The registered firmware version.
    std::string Version() const;
    /// State of the update-mode loader.
    CLoaderModel::EState LoaderState() const;
    /// Trace lines so far.
    std::vector<std::string> Trace() const { return m_trace.Lines(); }

  private:
    // A byte on its way through the emulated wire, or what happens to the port after it.
    struct COutItem {
        SimTime m_due;
        std::uint8_t m_byte = 0;
        EPortAction m_action = EPortAction::None;
        std::chrono::milliseconds m_away{0};
    };
    struct CInByte {
        SimTime m_due;
        std::uint8_t m_byte = 0;
    };

    void Run();
    void SwitchMode(SimTime now, const char* why);
    void Wake();
    void Event(const std::string& line) const;
    bool Appear(SimTime now, std::string* error);
    void Disappear(SimTime now, std::chrono::milliseconds away, const char* why);
    void FollowClients(SimTime now);
    /// Points the mode's COM number at the port published anew; a failure is only told.
    void RenewCom(ESimMode mode);
    bool RenewTerminal(SimTime now);
    void ReadMaster(SimTime now);
    void DeliverInbound(SimTime now);
    void Schedule(const CSimReply& reply, SimTime ready);
    void SendOutbound(SimTime now);
    SimTime NextWake(SimTime now) const;
    std::string PortLine(ESimMode mode) const;
    std::string UnitSerial(unsigned unit) const;
    void RegisterPorts();
    void DumpUnit(std::string& note) const;
    void ActForOperator(SimTime now);
    void Leave(SimTime now);
    void Arrive(SimTime now);

    CSimConfig m_config;
    CSimTrace m_trace;
    CFaultPlan m_faults;
    CPortDir m_portDir;

    mutable std::mutex m_mutex;  // models, flash, mode and port facts readers may ask for
    mutable std::condition_variable m_portChanged;
    CFlashModel m_flash;
    CLoaderModel m_loader;
    CNormalModel m_normal;
    ESimMode m_mode;
    std::string m_strDevice;
    unsigned m_nGeneration = 0;
    int m_anCom[2] = {-1, -1};
    std::string m_strSerial;  // the unit's
    unsigned m_nUnit = 1;

    // Owned by the simulator's thread while it runs.
    CPtyPort m_port;
    CLinkPacer m_pacer;
    std::deque<CInByte> m_in;
    std::deque<COutItem> m_out;
    bool m_bOutBlocked = false;
    SimTime m_backAt{};
    SimTime m_restartAt = SimTime::max();  // the restart after a write; max: none due
    std::optional<CSimOperator> m_operator;
    bool m_bUnplugged = false;  // the operator took the unit away; the next is not here yet

    std::thread m_thread;
    std::atomic<bool> m_bStop{false};
    std::atomic<unsigned> m_nRestarts{0};
    int m_hWake[2] = {-1, -1};
    bool m_bRunning = false;
};
