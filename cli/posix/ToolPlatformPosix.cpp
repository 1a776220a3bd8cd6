#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "cli/ToolPlatform.h"

const char* const kWriteStopHelp =
    "Ctrl-C, SIGTERM and SIGHUP (the terminal closed) ask the write to stop before its next\n"
    "frame and release the port (exit status 12), also before the port is touched (while\n"
    "the image is read): the run is logged and recorded as cancelled. Requests within 1 s\n"
    "are one request (timeout -s INT signals the tool and then its group); a Ctrl-C after\n"
    "that ends at once, the write unfinished: the log's last lines and the run's record\n"
    "(result 130) are still written, then the tool ends by SIGINT. A log line that cannot\n"
    "be written (a closed pipe, a full disk) is left out: the write goes on regardless.\n";

const char* const kPortPermissionFix =
    "add yourself to the dialout group (sudo usermod -aG dialout \"$USER\", then log in again) "
    "or install the packaged udev rule (packaging/70-corvanel-stage-controller.rules)";

const char* const kRegisterStopHelp =
    "Ctrl-C, SIGTERM and SIGHUP (the terminal closed) stop the registration at its next\n"
    "step: nothing more is sent, except that a version write already sent is still\n"
    "followed by the reset; the log says it was cancelled and the run is recorded. A\n"
    "version the controller has confirmed is registered: the run ends as such (0).\n";

void IgnoreBrokenPipe() {
    signal(SIGPIPE, SIG_IGN);
}

bool IsTerminal(std::FILE* stream) {
    return isatty(fileno(stream)) == 1;
}

bool TerminalSize(std::FILE* stream, int& columns, int& lines) {
    winsize size{};
    if (ioctl(fileno(stream), TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
        return false;
    }
    columns = size.ws_col;
    lines = size.ws_row;
    return true;
}

bool IsOperatorConsole() {
    return isatty(STDIN_FILENO) == 1 && isatty(STDERR_FILENO) == 1;
}

bool TakeStandardInputAsBytes() {
    return true;  // POSIX streams have no text mode
}

int StandardInputError() {
    const int flags = ::fcntl(STDIN_FILENO, F_GETFL);
    if (flags < 0) {
        return errno;
    }
    return (flags & O_ACCMODE) == O_WRONLY ? EBADF : 0;
}

EInputKind InputKindOf(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return errno == ENOENT || errno == ENOTDIR ? EInputKind::Missing : EInputKind::File;
    }
    if (S_ISDIR(info.st_mode)) {
        return EInputKind::Folder;
    }
    if (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)) {
        return EInputKind::Stream;
    }
    if (S_ISCHR(info.st_mode)) {
        return EInputKind::CharDevice;
    }
    return S_ISBLK(info.st_mode) ? EInputKind::BlockDevice : EInputKind::File;
}

namespace {

/// The descriptor N of "/dev/fd/N" or "/proc/self/fd/N"; -1 for any other path.
int DescriptorNamedBy(const std::string& path) {
    for (const char* prefix : {"/dev/fd/", "/proc/self/fd/"}) {
        const std::string start(prefix);
        if (path.rfind(start, 0) != 0 || path.size() == start.size() ||
            path.size() - start.size() > 9 ||
            path.find_first_not_of("0123456789", start.size()) != std::string::npos) {
            continue;
        }
        return std::atoi(path.c_str() + start.size());
    }
    return -1;
}

}  // namespace

std::FILE* OpenInputStream(const std::filesystem::path& path) {
    // Not blocking: a FIFO without a writer would hold the open, where no stop request is
    // looked at. The reads wait for it instead (on Linux poll waits for a FIFO's first writer).
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0 && errno == ENXIO) {
        // A socket cannot be opened by its name; one the tool was handed as /dev/fd/N (a
        // shell's process substitution) is read through that descriptor itself.
        const int given = DescriptorNamedBy(path.string());
        if (given >= 0) {
            fd = ::fcntl(given, F_DUPFD_CLOEXEC, 0);
        } else {
            errno = ENXIO;
        }
    }
    if (fd < 0) {
        return nullptr;
    }
    std::FILE* stream = ::fdopen(fd, "rb");
    if (stream == nullptr) {
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return stream;
}

std::int64_t ReadAvailable(std::FILE* in, void* buffer, std::size_t size,
                           std::chrono::milliseconds wait) {
    const int fd = ::fileno(in);
    pollfd ready{fd, POLLIN, 0};
    const int polled = ::poll(&ready, 1, static_cast<int>(wait.count()));
    if (polled == 0 || (polled < 0 && errno == EINTR)) {
        return kNoInputYet;
    }
    if (polled < 0) {
        return -1;
    }
    const ssize_t count = ::read(fd, buffer, size);
    if (count < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
        return kNoInputYet;
    }
    return static_cast<std::int64_t>(count);
}
