#pragma once

#include <filesystem>
#include <string>

#include "app/PlatformFile.h"
#include "app/Result.h"

/// An exclusive lock on a lock file (flock; LockFileEx on Windows), held until the object goes.
/// Serialises read-modify-write cycles of a file between threads and processes; the lock dies
/// with the process, so a crash never leaves it stuck.
class CFileLock {
  public:
    CFileLock() = default;
    ~CFileLock() = default;
    CFileLock(const CFileLock&) = delete;
    CFileLock& operator=(const CFileLock&) = delete;

    /// Creates `lockFile` (and its directory) when missing and waits for the lock.
    /// Fails when the file cannot be opened or locked.
    CStatus Lock(const std::filesystem::path& lockFile);

    /// Releases the lock early; harmless when none is held.
    void Unlock();

    /// True while the lock is held.
    bool IsLocked() const { return m_file.IsOpen(); }

  private:
    CPlatformFile m_file;
};
