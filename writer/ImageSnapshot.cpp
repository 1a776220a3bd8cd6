#include "writer/ImageSnapshot.h"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

/// Most bytes one copy call is asked for.
constexpr std::size_t kCopyStep = std::size_t{1} << 30;

/// A descriptor closed when it goes, errno kept.
class CFileHandle {
  public:
    explicit CFileHandle(int handle) : m_hFile(handle) {}
    ~CFileHandle() {
        if (m_hFile >= 0) {
            const int error = errno;
            ::close(m_hFile);
            errno = error;
        }
    }
    CFileHandle(const CFileHandle&) = delete;
    CFileHandle& operator=(const CFileHandle&) = delete;

    int Get() const { return m_hFile; }
    int Release() {
        const int handle = m_hFile;
        m_hFile = -1;
        return handle;
    }

  private:
    int m_hFile;
};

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

int OpenPrivateFile() {
    const char* tmpdir = std::getenv("TMPDIR");
    if (tmpdir != nullptr && *tmpdir != '\0') {
        const int handle = OpenPrivateFile(tmpdir);
        if (handle >= 0 || std::string(tmpdir) == "/tmp") {
            return handle;
        }
    }
    return OpenPrivateFile("/tmp");
}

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

// Copies `from` from its start up to its end; false (errno set) on failure.
bool CopyToEnd(int from, int to, std::uint64_t& copied) {
    copied = 0;
    ECopy way = ECopy::Range;
    for (;;) {
        const ssize_t count = CopyStep(way, from, to, copied);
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

bool SameVersion(const struct stat& before, const struct stat& after) {
    return before.st_size == after.st_size && before.st_mtim.tv_sec == after.st_mtim.tv_sec &&
           before.st_mtim.tv_nsec == after.st_mtim.tv_nsec &&
           before.st_ctim.tv_sec == after.st_ctim.tv_sec &&
           before.st_ctim.tv_nsec == after.st_ctim.tv_nsec;
}

}  // namespace

int TakeFileSnapshot(int source, const std::function<void()>& beforeCopy) {
    struct stat before {};
    if (::fstat(source, &before) != 0) {
        return -1;
    }
    CFileHandle copy(OpenPrivateFile());
    if (copy.Get() < 0) {
        return -1;
    }
    if (beforeCopy) {
        beforeCopy();
    }
    std::uint64_t copied = 0;
    if (!CopyToEnd(source, copy.Get(), copied)) {
        return -1;
    }
    struct stat after {};
    if (::fstat(source, &after) != 0) {
        return -1;
    }
    // A file written while it was copied gives no image that ever stood as a whole; the
    // change time moves with every write, even one that puts the old size and time back.
    if (!SameVersion(before, after) || copied != static_cast<std::uint64_t>(before.st_size)) {
        errno = EAGAIN;
        return -1;
    }
    if (::lseek(copy.Get(), 0, SEEK_SET) != 0) {
        return -1;
    }
    return copy.Release();
}
