#include "tests/sim/PtyClient.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

namespace simtest {

CPtyClient::~CPtyClient() {
    Close();
}

bool CPtyClient::Open(const std::filesystem::path& path) {
    Close();
    m_hFile = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    return m_hFile >= 0;
}

void CPtyClient::Close() {
    if (m_hFile >= 0) {
        close(m_hFile);
        m_hFile = -1;
    }
}

bool CPtyClient::Write(const std::vector<std::uint8_t>& bytes) {
    return write(m_hFile, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

bool CPtyClient::Write(const std::string& text) {
    return Write(std::vector<std::uint8_t>(text.begin(), text.end()));
}

std::vector<std::uint8_t> CPtyClient::Read(std::size_t count, std::chrono::milliseconds timeout) {
    std::vector<std::uint8_t> bytes;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (bytes.size() < count) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            break;
        }
        pollfd fd{m_hFile, POLLIN, 0};
        if (poll(&fd, 1, static_cast<int>(left.count())) <= 0 || !(fd.revents & POLLIN)) {
            break;
        }
        std::uint8_t buffer[512];
        const ssize_t got = read(m_hFile, buffer, std::min(sizeof buffer, count - bytes.size()));
        if (got <= 0) {
            break;
        }
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    return bytes;
}

std::size_t CPtyClient::WaitReadable(std::chrono::milliseconds timeout) {
    pollfd fd{m_hFile, POLLIN, 0};
    if (poll(&fd, 1, static_cast<int>(timeout.count())) <= 0 || !(fd.revents & POLLIN)) {
        return 0;
    }
    int waiting = 0;
    return ioctl(m_hFile, FIONREAD, &waiting) == 0 ? static_cast<std::size_t>(waiting) : 0;
}

std::vector<std::uint8_t> CPtyClient::ReadFor(std::chrono::milliseconds window) {
    return Read(SIZE_MAX, window);
}

bool CPtyClient::WaitHangup(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd fd{m_hFile, POLLIN, 0};
        if (poll(&fd, 1, 50) > 0) {
            if (fd.revents & (POLLHUP | POLLERR)) {
                return true;
            }
            std::uint8_t byte;
            if (read(m_hFile, &byte, 1) <= 0) {
                return true;
            }
        }
    }
    return false;
}

bool WaitForPath(const std::filesystem::path& path, bool present,
                 std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        struct stat info {};
        if ((lstat(path.c_str(), &info) == 0) == present) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace simtest
