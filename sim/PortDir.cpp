#include "sim/PortDir.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

bool Fail(std::string* error, const std::string& what) {
    if (error) {
        *error = what + ": " + std::strerror(errno);
    }
    return false;
}

}  // namespace

CPortDir::~CPortDir() {
    if (m_hLock >= 0) {
        Withdraw(ESimMode::Update);
        Withdraw(ESimMode::Normal);
        close(m_hLock);
    }
}

std::filesystem::path CPortDir::DefaultPath() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat info {};
    if (runtime != nullptr && runtime[0] == '/' && stat(runtime, &info) == 0 &&
        S_ISDIR(info.st_mode)) {
        return std::filesystem::path(runtime) / "corvanel-sim";
    }
    return std::filesystem::path("/tmp") / ("corvanel-sim-" + std::to_string(geteuid()));
}

bool CPortDir::Open(const std::filesystem::path& dir, std::string* error) {
    return TryOpen(dir, error) == EOpen::Opened;
}

bool CPortDir::OpenFirstFree(const std::filesystem::path& base, std::string* error) {
    // So many simulators at once are no station's: past them, say what the last one said.
    constexpr int kMostFolders = 64;
    for (int n = 1; n <= kMostFolders; ++n) {
        const std::filesystem::path dir =
            n == 1 ? base : std::filesystem::path(base.string() + "-" + std::to_string(n));
        const EOpen result = TryOpen(dir, error);
        if (result != EOpen::Busy) {
            return result == EOpen::Opened;
        }
    }
    return false;
}

CPortDir::EOpen CPortDir::TryOpen(const std::filesystem::path& dir, std::string* error) {
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        Fail(error, "cannot create " + dir.string());
        return EOpen::Failed;
    }
    // In a shared folder such as /tmp someone else may have made the name first.
    struct stat info {};
    if (lstat(dir.c_str(), &info) != 0) {
        Fail(error, "cannot examine " + dir.string());
        return EOpen::Failed;
    }
    if (!S_ISDIR(info.st_mode) || info.st_uid != geteuid()) {
        errno = EPERM;
        Fail(error, dir.string() + " is not a folder of ours");
        return EOpen::Failed;
    }
    const std::filesystem::path lockPath = dir / ".lock";
    const int lock = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock < 0) {
        Fail(error, "cannot open " + lockPath.string());
        return EOpen::Failed;
    }
    if (flock(lock, LOCK_EX | LOCK_NB) != 0) {
        const bool busy = errno == EWOULDBLOCK;
        Fail(error, busy ? "another corvanel-sim has its ports in " + dir.string()
                         : "cannot lock " + lockPath.string());
        close(lock);
        return busy ? EOpen::Busy : EOpen::Failed;
    }
    m_dir = dir;
    m_hLock = lock;
    // With the lock ours, any link here is a dead simulator's, and the terminal it names may
    // belong to someone else by now.
    for (ESimMode mode : {ESimMode::Update, ESimMode::Normal}) {
        for (const std::filesystem::path& link : {LinkPath(mode), LinkPath(mode) += ".new"}) {
            struct stat linkInfo {};
            if (lstat(link.c_str(), &linkInfo) == 0 && S_ISLNK(linkInfo.st_mode)) {
                unlink(link.c_str());
            }
        }
    }
    return EOpen::Opened;
}

std::filesystem::path CPortDir::LinkPath(ESimMode mode) const {
    return m_dir / SimModeName(mode);
}

bool CPortDir::Publish(ESimMode mode, const std::string& target, std::string* error) {
    const std::filesystem::path link = LinkPath(mode);
    const std::filesystem::path temp = link.string() + ".new";
    unlink(temp.c_str());
    if (symlink(target.c_str(), temp.c_str()) != 0) {
        return Fail(error, "cannot create " + temp.string());
    }
    if (rename(temp.c_str(), link.c_str()) != 0) {
        const bool ok = Fail(error, "cannot create " + link.string());
        unlink(temp.c_str());
        return ok;
    }
    return true;
}

void CPortDir::Withdraw(ESimMode mode) {
    if (!m_dir.empty()) {
        unlink(LinkPath(mode).c_str());
    }
}
