/*
 * Makes a pseudo-terminal and plays the device on its master end. The constructor does not throw:
 * it stores a message and leaves a descriptor at -1, so a test must check Ok() before using the
 * pair. Send and Receive work on the master, SlaveWaiting asks through the spy descriptor, and
 * Receive and WaitUntil stop at a steady-clock deadline so that a missing reply fails a test
 * instead of hanging it.
 */
#include "tests/serial/posix/PtyPairPosix.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace corvanel::test {

CPtyPair::CPtyPair() {
    m_hMaster = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    // The slave cannot be opened until it is granted and unlocked. The chain stops at the first
    // failure, so errno is still that of the failing step.
    if (m_hMaster < 0 || grantpt(m_hMaster) != 0 || unlockpt(m_hMaster) != 0) {
        m_strError = std::string("pseudo-terminal: ") + std::strerror(errno);
        return;
    }
    char name[128] = {};
    if (ptsname_r(m_hMaster, name, sizeof name) != 0) {
        m_strError = std::string("ptsname: ") + std::strerror(errno);
        return;
    }
    m_strSlave = name;
    // Holding the slave open also keeps reads on the master from failing with EIO once the code
    // under test closes its own descriptor.
    m_hSpy = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_hSpy < 0) {
        m_strError = std::string("open slave: ") + std::strerror(errno);
    }
}

CPtyPair::~CPtyPair() {
    if (m_hSpy >= 0) {
        ::close(m_hSpy);
    }
    HangUp();
}

bool CPtyPair::Send(const std::string& bytes) const {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_hMaster, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::string CPtyPair::Receive(std::size_t count, std::chrono::milliseconds limit) const {
    std::string got;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (got.size() < count) {
        // Worked out anew each round, so the limit covers the whole call and not each poll.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            break;
        }
        pollfd entry{m_hMaster, POLLIN, 0};
        if (::poll(&entry, 1, static_cast<int>(left.count())) <= 0) {
            // A time-out and an interrupted poll both go back to the top, where the deadline
            // decides.
            continue;
        }
        char buffer[256];
        // Never takes more than was asked for, so any surplus stays for the next Receive; a count
        // of 300 is read as at most 256 and then the rest.
        const std::size_t want = std::min(sizeof buffer, count - got.size());
        const ssize_t n = ::read(m_hMaster, buffer, want);
        if (n > 0) {
            got.append(buffer, static_cast<std::size_t>(n));
        } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
            break;
        }
    }
    return got;
}

int CPtyPair::SlaveWaiting() const {
    int waiting = -1;
    if (::ioctl(m_hSpy, FIONREAD, &waiting) != 0) {
        return -1;
    }
    return waiting;
}

void CPtyPair::HangUp() {
    if (m_hMaster >= 0) {
        ::close(m_hMaster);
        // Makes a second call harmless, as the destructor calls this too; Ok() is false from here
        // on.
        m_hMaster = -1;
    }
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the deadline, so it runs at least once, and once more after
    // the last sleep.
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace corvanel::test
