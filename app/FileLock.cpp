#include "app/FileLock.h"

#include <cerrno>
#include <system_error>

bool CFileLock::Lock(const std::filesystem::path& lockFile, std::string* error) {
    Unlock();
    std::error_code ec;
    if (lockFile.has_parent_path()) {
        std::filesystem::create_directories(lockFile.parent_path(), ec);
    }
    if (!m_file.Open(lockFile, EFileOpen::Lock)) {
        if (error != nullptr) {
            *error = "cannot open lock file " + lockFile.string() + ": " + FileErrorText(errno);
        }
        return false;
    }
    if (!m_file.Lock(true, true)) {
        const int err = errno;
        m_file.Close();
        if (error != nullptr) {
            *error = "cannot lock " + lockFile.string() + ": " + FileErrorText(err);
        }
        return false;
    }
    return true;
}

void CFileLock::Unlock() {
    m_file.Close();  // closing drops the lock
}
