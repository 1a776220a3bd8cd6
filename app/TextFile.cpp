#include "app/TextFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

bool Refuse(std::string* error, const std::string& text) {
    if (error != nullptr) {
        *error = text;
    }
    return false;
}

std::string ErrnoText(const std::string& what, const std::filesystem::path& path, int err) {
    return what + " " + path.string() + ": " + std::strerror(err);
}

const char* KindOf(mode_t mode) {
    if (S_ISDIR(mode)) {
        return "a folder";
    }
    if (S_ISFIFO(mode)) {
        return "a FIFO";
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return "a device";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    return "not a regular file";
}

/// Closes the descriptor when the read ends, however it ends.
class CDescriptor {
  public:
    explicit CDescriptor(int fd) : m_hFile(fd) {}
    ~CDescriptor() {
        if (m_hFile >= 0) {
            ::close(m_hFile);
        }
    }
    CDescriptor(const CDescriptor&) = delete;
    CDescriptor& operator=(const CDescriptor&) = delete;
    int Get() const { return m_hFile; }

  private:
    int m_hFile;
};

}  // namespace

bool ReadSmallTextFile(const std::filesystem::path& file, std::string& content, std::string* error,
                       bool* missing) {
    content.clear();
    if (missing != nullptr) {
        *missing = false;
    }
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    const CDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.Get() < 0) {
        const int err = errno;
        if (missing != nullptr) {
            *missing = err == ENOENT || err == ENOTDIR;  // either way no such file exists
        }
        return Refuse(error, ErrnoText("cannot open", file, err));
    }
    struct stat info {};
    if (::fstat(fd.Get(), &info) != 0) {
        return Refuse(error, ErrnoText("cannot examine", file, errno));
    }
    if (!S_ISREG(info.st_mode)) {
        return Refuse(error, "cannot read " + file.string() + ": " + KindOf(info.st_mode) +
                                 ", not a regular file");
    }
    const std::string tooLarge = "cannot read " + file.string() + ": larger than " +
                                 std::to_string(kMaxSmallTextFile >> 10) + " KiB";
    if (info.st_size > static_cast<off_t>(kMaxSmallTextFile)) {
        return Refuse(error, tooLarge);
    }
    // The size is only a hint (the file may grow meanwhile, and some kernel files report a
    // size of their own): the read itself stops one byte past the limit.
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int err = errno;
            content.clear();
            return Refuse(error, ErrnoText("cannot read", file, err));
        }
        if (n == 0) {
            return true;
        }
        content.append(buffer, static_cast<std::size_t>(n));
        if (content.size() > kMaxSmallTextFile) {
            content.clear();
            return Refuse(error, tooLarge);
        }
    }
}
