#include "app/FileLock.h"

#include <cerrno>
#include <system_error>

CStatus CFileLock::Lock(const std::filesystem::path& lockFile) {
    Unlock();
    std::error_code ec;
    if (lockFile.has_parent_path()) {
        std::filesystem::create_directories(lockFile.parent_path(), ec);
    }
    if (!m_file.Open(lockFile, EFileOpen::Lock)) {
        return CStatus::FromErrno(errno, "cannot open lock file " + lockFile.string());
    }
    if (!m_file.Lock(true, true)) {
        const int err = errno;
        m_file.Close();
        return CStatus::FromErrno(err, "cannot lock " + lockFile.string());
    }
    return {};
}

void CFileLock::Unlock() {
    m_file.Close();  // closing drops the lock
}
