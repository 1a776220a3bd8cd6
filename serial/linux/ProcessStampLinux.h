#pragma once

#include <cstdint>
#include <string>

/// A process told apart from any later one that gets its id: its id, when it started and in
/// which boot.
struct CProcessStamp {
    int nPid = 0;
    std::uint64_t nStartTime = 0;  ///< clock ticks after boot (field 22 of /proc/PID/stat)
    std::string strBootId;         ///< /proc/sys/kernel/random/boot_id

    bool operator==(const CProcessStamp&) const = default;
};

/// The stamp of process `pid` now. False when no such process runs (a zombie no longer
/// counts) or /proc cannot tell.
bool ReadProcessStamp(int pid, CProcessStamp& stamp);

/// True while the stamped process runs: the same id, started at the same time, in this boot.
bool IsRunning(const CProcessStamp& stamp);

/// What a path leads to: the file its links end at and, for a device, its number.
struct CDeviceStamp {
    std::string strTarget;  ///< absolute path with every link resolved: "/dev/pts/3"
    unsigned nMajor = 0;    ///< device number of a device file; 0 for other files
    unsigned nMinor = 0;

    bool operator==(const CDeviceStamp&) const = default;
};

/// Follows `path` through its links to what it names now. False when it leads to nothing
/// that exists.
bool ReadDeviceStamp(const std::string& path, CDeviceStamp& stamp);
