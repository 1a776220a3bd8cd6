#include "serial/posix/IoPosix.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

class CSystemPosixIo final : public IPosixIo {
  public:
    int Open(const char* path, int flags) override { return ::open(path, flags); }
    int Close(int fd) override { return ::close(fd); }
    ssize_t Read(int fd, void* buffer, std::size_t length) override {
        return ::read(fd, buffer, length);
    }
    ssize_t Write(int fd, const void* buffer, std::size_t length) override {
        return ::write(fd, buffer, length);
    }
    int Poll(int fd, short events, int timeoutMs, short* revents) override {
        pollfd entry{fd, events, 0};
        const int result = ::poll(&entry, 1, timeoutMs);
        *revents = result > 0 ? entry.revents : 0;
        return result;
    }
    int Ioctl(int fd, unsigned long request, void* arg) override {
        return ::ioctl(fd, request, arg);
    }
    int Flock(int fd, int operation) override { return ::flock(fd, operation); }
    int TcGetAttr(int fd, termios* settings) override { return ::tcgetattr(fd, settings); }
    int TcSetAttr(int fd, int when, const termios* settings) override {
        return ::tcsetattr(fd, when, settings);
    }
    int TcFlush(int fd, int queue) override { return ::tcflush(fd, queue); }
    std::chrono::steady_clock::time_point Now() override {
        return std::chrono::steady_clock::now();
    }
};

}  // namespace

IPosixIo& SystemPosixIo() {
    static CSystemPosixIo io;
    return io;
}
