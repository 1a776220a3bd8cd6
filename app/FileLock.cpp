#include "app/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

CFileLock::~CFileLock() {
    Unlock();
}

bool CFileLock::Lock(const std::filesystem::path& lockFile, std::string* error) {
    Unlock();
    std::error_code ec;
    if (lockFile.has_parent_path()) {
        std::filesystem::create_directories(lockFile.parent_path(), ec);
    }
    const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (error != nullptr) {
            *error = "cannot open lock file " + lockFile.string() + ": " + std::strerror(errno);
        }
        return false;
    }
    int result = 0;
    do {
        result = ::flock(fd, LOCK_EX);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int err = errno;
        ::close(fd);
        if (error != nullptr) {
            *error = "cannot lock " + lockFile.string() + ": " + std::strerror(err);
        }
        return false;
    }
    m_hFile = fd;
    return true;
}

void CFileLock::Unlock() {
    if (m_hFile >= 0) {
        ::close(m_hFile);  // closing drops the flock
        m_hFile = -1;
    }
}
