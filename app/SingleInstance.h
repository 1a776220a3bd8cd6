#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

/// The name of the rule that only one copy of the window runs per user: the named mutex on
/// Windows; on Linux the stem of the lock file and of the socket beside it.
inline constexpr const char* kInstanceName = "CorvanelGUI";

/// The rule that only one copy of the window runs per user, held until the object goes.
/// Linux: an exclusive flock on "<name>.lock" in InstanceDirectory(), which the kernel drops
/// when the process ends, however it ends, so a crash never leaves a lock that blocks the next
/// start. Windows: the named mutex "<name>", which goes with the last handle to it.
class CSingleInstance {
  public:
    /// Outcome of TryAcquire.
    enum class EResult {
        Acquired,       ///< this copy is the one that runs
        HeldElsewhere,  ///< another copy holds the rule: ask it to raise its window, then exit
        Unavailable,    ///< the rule could not be taken: start anyway and warn
    };

    /// `name` names the rule; the program uses kInstanceName, tests a name of their own.
    explicit CSingleInstance(std::string name = kInstanceName);
    ~CSingleInstance();
    CSingleInstance(const CSingleInstance&) = delete;
    CSingleInstance& operator=(const CSingleInstance&) = delete;

    /// Tries once, without waiting, to take the rule. With Unavailable the reason is in `*error`.
    EResult TryAcquire(std::string* error = nullptr);

    /// Gives the rule up early; harmless when it is not held.
    void Release();

    /// True while this object holds the rule.
    bool IsHeld() const { return m_hLock != kNoLock; }

    /// The lock file of the last TryAcquire; empty when it found no folder or before the first,
    /// and on Windows, where the rule is no file.
    const std::filesystem::path& LockPath() const { return m_lockPath; }

    /// Where the copy holding the rule listens for a request to raise its window: the local
    /// socket beside the lock file on Linux; empty with it, and on Windows, where a second copy
    /// finds the running window by its own means.
    std::filesystem::path SocketPath() const;

  private:
    static constexpr std::intptr_t kNoLock = -1;
    std::string m_strName;
    std::intptr_t m_hLock = kNoLock;  ///< the platform's handle of the rule, kept opaque
    std::filesystem::path m_lockPath;
};
