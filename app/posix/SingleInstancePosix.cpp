// The one-copy rule on Linux: an flock on a lock file in a private folder of the user.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "app/Settings.h"
#include "app/SingleInstance.h"
#include "app/posix/InstanceDirectoryPosix.h"

namespace {

/// Empty when `dir` is a directory of the user that nobody else may write into; else why not.
/// Anyone else who could write there could replace the lock file and so run a second copy.
std::string UnsafeReason(const std::filesystem::path& dir) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) {
        return dir.string() + ": " + std::strerror(errno);
    }
    if (!S_ISDIR(st.st_mode)) {
        return dir.string() + ": not a directory";
    }
    if (st.st_uid != ::geteuid()) {
        return dir.string() + ": not owned by the user";
    }
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return dir.string() + ": writable by other users";
    }
    return {};
}

/// Creates `dir` and any missing parents with mode 0700; an existing one is left as it is.
CStatus MakePrivateDirectories(const std::filesystem::path& dir) {
    std::filesystem::path partial;
    for (const std::filesystem::path& part : dir) {
        partial /= part;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
            return CStatus::FromErrno(errno, "cannot create " + partial.string());
        }
    }
    return {};
}

}  // namespace

CResult<std::filesystem::path> InstanceDirectory() {
    std::string runtimeReason;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || runtime[0] == '\0') {
        runtimeReason = "XDG_RUNTIME_DIR is not set";
    } else if (runtime[0] != '/') {
        runtimeReason = "XDG_RUNTIME_DIR is not an absolute path";
    } else {
        runtimeReason = UnsafeReason(runtime);
        if (runtimeReason.empty()) {
            return std::filesystem::path(runtime);
        }
    }

    const std::filesystem::path config = ConfigDirectory();
    std::string configReason;
    if (!config.is_absolute()) {
        configReason = "no home directory for the configuration folder";
    } else if (const CStatus made = MakePrivateDirectories(config); !made) {
        configReason = made.Text();
    } else {
        configReason = UnsafeReason(config);
        if (configReason.empty()) {
            return config;
        }
    }
    return CStatus(ECause::AccessDenied, "no safe folder for the instance lock (" + runtimeReason +
                                             "; " + configReason + ")");
}

CSingleInstance::CSingleInstance(std::string name) : m_strName(std::move(name)) {}

CSingleInstance::~CSingleInstance() {
    Release();
}

CSingleInstance::EResult CSingleInstance::TryAcquire(std::string* error) {
    Release();
    m_lockPath.clear();
    const CResult<std::filesystem::path> dir = InstanceDirectory();
    if (!dir) {
        if (error != nullptr) {
            *error = dir.Text();
        }
        return EResult::Unavailable;
    }
    m_lockPath = dir.Value() / (m_strName + ".lock");
    // No symlinks: the lock file must be the one in this folder, not a file somewhere else.
    const int fd = ::open(m_lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        if (error != nullptr) {
            *error = "cannot open " + m_lockPath.string() + ": " + std::strerror(errno);
        }
        return EResult::Unavailable;
    }
    int result = 0;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK) {
            return EResult::HeldElsewhere;
        }
        if (error != nullptr) {
            *error = "cannot lock " + m_lockPath.string() + ": " + std::strerror(err);
        }
        return EResult::Unavailable;
    }
    m_hLock = fd;
    return EResult::Acquired;
}

void CSingleInstance::Release() {
    if (m_hLock != kNoLock) {
        // The file stays: removing it would let a copy that opened it before lock a file that
        // is no longer the one the next copy finds.
        ::close(static_cast<int>(m_hLock));
        m_hLock = kNoLock;
    }
}

std::filesystem::path CSingleInstance::SocketPath() const {
    return m_lockPath.empty() ? std::filesystem::path()
                              : m_lockPath.parent_path() / (m_strName + ".sock");
}
