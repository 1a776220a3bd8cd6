#pragma once

#include <filesystem>
#include <string>

/// File name of the lock that the running copy of the window holds.
inline constexpr const char* kInstanceLockName = "CorvanelGUI.lock";
/// File name of the local socket beside the lock, on which the running copy listens for a
/// request to raise its window.
inline constexpr const char* kInstanceSocketName = "CorvanelGUI.sock";

/// The per-user folder for the lock and the socket: $XDG_RUNTIME_DIR when it is set, absolute,
/// a directory owned by the user and writable by nobody else; otherwise the configuration
/// directory, created with mode 0700 when missing and held to the same rule. Empty, with the
/// reason in `*error`, when neither can be used.
std::filesystem::path InstanceDirectory(std::string* error = nullptr);

/// The rule that only one copy of the window runs per user: an exclusive flock on a lock file in
/// InstanceDirectory(), held until the object goes. The kernel drops the lock when the process
/// ends, however it ends, so a crash never leaves a lock that blocks the next start.
class CSingleInstance {
  public:
    /// Outcome of TryAcquire.
    enum class EResult {
        Acquired,       ///< this copy is the one that runs
        HeldElsewhere,  ///< another copy holds the lock: ask it to raise its window, then exit
        Unavailable,    ///< no lock could be made: start anyway and warn
    };

    CSingleInstance() = default;
    ~CSingleInstance();
    CSingleInstance(const CSingleInstance&) = delete;
    CSingleInstance& operator=(const CSingleInstance&) = delete;

    /// Tries once, without waiting, to take the lock. With Unavailable the reason is in `*error`.
    EResult TryAcquire(std::string* error = nullptr);

    /// Gives the lock up early; harmless when none is held.
    void Release();

    /// True while this object holds the lock.
    bool IsHeld() const { return m_hFile >= 0; }

    /// The lock file of the last TryAcquire; empty when it found no folder or before the first.
    const std::filesystem::path& LockPath() const { return m_lockPath; }

    /// The socket beside that lock file, where the copy holding the lock listens; empty with it.
    std::filesystem::path SocketPath() const;

  private:
    int m_hFile = -1;
    std::filesystem::path m_lockPath;
};
