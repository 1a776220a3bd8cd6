#pragma once

#include <filesystem>
#include <string>

#include "sim/SimTypes.h"

/// The folder of the simulator's stable port names: one symbolic link per mode ("update",
/// "normal") to the pseudo-terminal of the moment. Taken with a lock, so that two
/// simulators never share one folder; the links go with the object.
class CPortDir {
  public:
    CPortDir() = default;
    ~CPortDir();
    CPortDir(const CPortDir&) = delete;
    CPortDir& operator=(const CPortDir&) = delete;

    /// $XDG_RUNTIME_DIR/corvanel-sim, or /tmp/corvanel-sim-<uid> without a runtime folder.
    static std::filesystem::path DefaultPath();

    /// Creates the folder (mode 0700) when missing, checks that it is ours and not a link,
    /// locks it and removes the links a simulator that was killed left in it. False with
    /// `error`.
    bool Open(const std::filesystem::path& dir, std::string* error);
    /// Opens `base`, or while other simulators hold it the first of "<base>-2", "<base>-3" ...
    /// that none holds, so that several can run on the default folder. False with `error`.
    bool OpenFirstFree(const std::filesystem::path& base, std::string* error);
    /// The folder opened; empty before.
    const std::filesystem::path& Path() const { return m_dir; }

    /// Path of the link for `mode`, present or not.
    std::filesystem::path LinkPath(ESimMode mode) const;
    /// Points the link of `mode` at `target`, replacing it in one step.
    bool Publish(ESimMode mode, const std::string& target, std::string* error);
    /// Removes the link of `mode`; the port disappears from the lists.
    void Withdraw(ESimMode mode);

  private:
    enum class EOpen { Opened, Busy, Failed };
    EOpen TryOpen(const std::filesystem::path& dir, std::string* error);

    std::filesystem::path m_dir;
    int m_hLock = -1;
};
