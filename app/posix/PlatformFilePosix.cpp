// Open files of the file layer on POSIX systems.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "app/PlatformFile.h"
#include "app/posix/FileStatusPosix.h"

namespace {

int Fd(std::intptr_t handle) {
    return static_cast<int>(handle);
}

/// False with errno EISDIR or EINVAL, and the kind told, for what is no regular file.
bool RefuseKind(mode_t mode, EFileKind* refusedKind) {
    if (S_ISREG(mode)) {
        return false;
    }
    if (refusedKind != nullptr) {
        *refusedKind = KindOf(mode);
    }
    errno = S_ISDIR(mode) ? EISDIR : EINVAL;
    return true;
}

/// Closes `fd` with errno kept.
void CloseKeepingErrno(int fd) {
    const int error = errno;
    ::close(fd);
    errno = error;
}

// A file only this process can reach: nameless from the start where the file system allows
// it, else named for the moment it takes to remove the name again.
int OpenPrivateFile(const std::string& dir) {
    // O_EXCL: the file can never be given a name afterwards.
    const int handle = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
    if (handle >= 0) {
        return handle;
    }
    std::string pattern = dir + "/corvanel-image-XXXXXX";
    const int named = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (named >= 0) {
        ::unlink(pattern.c_str());
    }
    return named;
}

/// Most bytes one copy call is asked for.
constexpr std::size_t kCopyStep = std::size_t{1} << 30;

// Ways of copying, best first: within the file system (shared extents where it can), through
// the page cache, through a small buffer of ours.
enum class ECopy { Range, SendFile, Buffer };

// The errors that say only that a way of copying does not apply to these two files.
bool IsNotSupported(int error) {
    return error == EXDEV || error == ENOSYS || error == EOPNOTSUPP || error == EINVAL;
}

ssize_t CopyStep(ECopy way, int from, int to, std::uint64_t at) {
    switch (way) {
        case ECopy::Range: {
            loff_t in = static_cast<loff_t>(at);
            loff_t out = static_cast<loff_t>(at);
            return ::copy_file_range(from, &in, to, &out, kCopyStep, 0);
        }
        case ECopy::SendFile: {
            off_t in = static_cast<off_t>(at);
            // sendfile writes at the file position of `to`, which has followed `at`.
            return ::sendfile(to, from, &in, kCopyStep);
        }
        case ECopy::Buffer:
            break;
    }
    std::array<char, 64 * 1024> buffer;
    const ssize_t count = ::pread(from, buffer.data(), buffer.size(), static_cast<off_t>(at));
    if (count <= 0) {
        return count;
    }
    ssize_t done = 0;
    while (done < count) {
        const ssize_t written =
            ::pwrite(to, buffer.data() + done, static_cast<std::size_t>(count - done),
                     static_cast<off_t>(at) + done);
        if (written < 0) {
            return done > 0 ? done : written;
        }
        done += written;
    }
    return count;
}

}  // namespace

bool CPlatformFile::Open(const std::filesystem::path& file, EFileOpen mode,
                         EFileKind* refusedKind) {
    Close();
    int fd = -1;
    struct stat info {};
    switch (mode) {
        case EFileOpen::Read:
            // Opening a device can act on it (a serial line raises DTR): what is plainly no
            // regular file is refused before it is opened.
            if (::stat(file.c_str(), &info) == 0 && RefuseKind(info.st_mode, refusedKind)) {
                return false;
            }
            // Not blocking: a FIFO put in the file's place after that look would wait in open()
            // for a writer.
            fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
            break;
        case EFileOpen::Append:
            fd = ::open(file.c_str(),
                        O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
            break;
        case EFileOpen::Lock:
            fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
            break;
    }
    if (fd < 0) {
        return false;
    }
    if (mode != EFileOpen::Lock) {
        if (::fstat(fd, &info) != 0 || RefuseKind(info.st_mode, refusedKind)) {
            CloseKeepingErrno(fd);
            return false;
        }
    }
    if (mode == EFileOpen::Read) {
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
            CloseKeepingErrno(fd);
            return false;
        }
    }
    m_hFile = fd;
    return true;
}

bool CPlatformFile::CreateUnique(std::filesystem::path& pattern) {
    Close();
    std::string name = pattern.string();
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    pattern = name;
    m_hFile = fd;
    return true;
}

bool CPlatformFile::CreatePrivateTemporary() {
    Close();
    int fd = -1;
    const char* tmpdir = std::getenv("TMPDIR");
    if (tmpdir != nullptr && *tmpdir != '\0') {
        fd = OpenPrivateFile(tmpdir);
        if (fd < 0 && std::string(tmpdir) == "/tmp") {
            return false;
        }
    }
    if (fd < 0) {
        fd = OpenPrivateFile("/tmp");
    }
    if (fd < 0) {
        return false;
    }
    m_hFile = fd;
    return true;
}

void CPlatformFile::Close() {
    if (m_hFile != kNoFile) {
        ::close(Fd(m_hFile));  // closing drops the lock too
        m_hFile = kNoFile;
        m_bLocked = false;
    }
}

bool CPlatformFile::Status(CFileStatus& status) const {
    struct stat info {};
    if (::fstat(Fd(m_hFile), &info) != 0) {
        return false;
    }
    FillStatus(info, status);
    return true;
}

std::int64_t CPlatformFile::Read(void* buffer, std::size_t size) {
    for (;;) {
        const ssize_t count = ::read(Fd(m_hFile), buffer, size);
        if (count >= 0 || errno != EINTR) {
            return count;
        }
    }
}

std::int64_t CPlatformFile::ReadAt(void* buffer, std::size_t size, std::uint64_t offset) const {
    for (;;) {
        const ssize_t count = ::pread(Fd(m_hFile), buffer, size, static_cast<off_t>(offset));
        if (count >= 0 || errno != EINTR) {
            return count;
        }
    }
}

std::int64_t CPlatformFile::Write(const void* buffer, std::size_t size) {
    const char* bytes = static_cast<const char*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t count = ::write(Fd(m_hFile), bytes + done, size - done);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return done > 0 ? static_cast<std::int64_t>(done) : -1;
        }
        done += static_cast<std::size_t>(count);
    }
    return static_cast<std::int64_t>(done);
}

bool CPlatformFile::Lock(bool exclusive, bool wait) {
    const int operation = (exclusive ? LOCK_EX : LOCK_SH) | (wait ? 0 : LOCK_NB);
    int result = 0;
    do {
        result = ::flock(Fd(m_hFile), operation);
    } while (result != 0 && errno == EINTR);
    m_bLocked = result == 0;
    return m_bLocked;
}

void CPlatformFile::Unlock() {
    if (m_bLocked) {
        ::flock(Fd(m_hFile), LOCK_UN);
        m_bLocked = false;
    }
}

bool CPlatformFile::FlushToDisk() {
    return ::fsync(Fd(m_hFile)) == 0;
}

bool CPlatformFile::TakePermissionsOf(const std::filesystem::path& like) {
    struct stat existing {};
    mode_t mode = 0;
    if (::stat(like.c_str(), &existing) == 0) {
        mode = existing.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = static_cast<mode_t>(0666 & ~mask);
    }
    return ::fchmod(Fd(m_hFile), mode) == 0;
}

bool CPlatformFile::CopyFrom(const CPlatformFile& source, std::uint64_t& copied) {
    copied = 0;
    ECopy way = ECopy::Range;
    for (;;) {
        const ssize_t count = CopyStep(way, Fd(source.m_hFile), Fd(m_hFile), copied);
        if (count > 0) {
            copied += static_cast<std::uint64_t>(count);
            continue;
        }
        if (count == 0) {
            return true;
        }
        if (errno == EINTR) {
            continue;
        }
        // Only before the first byte: a way that fails later has met a real fault.
        if (copied == 0 && way != ECopy::Buffer && IsNotSupported(errno)) {
            way = way == ECopy::Range ? ECopy::SendFile : ECopy::Buffer;
            continue;
        }
        return false;
    }
}
