#include "sim/PtyPort.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <termios.h>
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

CPtyPort::~CPtyPort() {
    Close();
}

bool CPtyPort::Open(std::string* error) {
    Close();
    m_hMaster = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_hMaster < 0) {
        return Fail(error, "cannot create a pseudo-terminal");
    }
    char name[128];
    if (grantpt(m_hMaster) != 0 || unlockpt(m_hMaster) != 0 ||
        ptsname_r(m_hMaster, name, sizeof name) != 0) {
        const bool ok = Fail(error, "cannot unlock the pseudo-terminal");
        Close();
        return ok;
    }
    m_strSlave = name;
    const int flags = fcntl(m_hMaster, F_GETFL);
    if (flags < 0 || fcntl(m_hMaster, F_SETFL, flags | O_NONBLOCK) != 0) {
        const bool ok = Fail(error, "cannot make the pseudo-terminal non-blocking");
        Close();
        return ok;
    }
    // Our own hold on the slave: without it the last client's close hangs the master up.
    m_hSlave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (m_hSlave < 0) {
        const bool ok = Fail(error, std::string("cannot open ") + name);
        Close();
        return ok;
    }
    termios tio{};
    bool raw = tcgetattr(m_hSlave, &tio) == 0;
    if (raw) {
        cfmakeraw(&tio);
        raw = tcsetattr(m_hSlave, TCSANOW, &tio) == 0;
    }
    if (!raw) {
        const bool ok = Fail(error, "cannot set raw mode");
        Close();
        return ok;
    }
    // Watched only after our own open, so that every notice is a client's.
    m_hNotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_hNotify >= 0 &&
        inotify_add_watch(m_hNotify, name, IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0) {
        close(m_hNotify);
        m_hNotify = -1;
    }
    m_nClients = 0;
    return true;
}

void CPtyPort::Close() {
    for (int* handle : {&m_hNotify, &m_hSlave, &m_hMaster}) {
        if (*handle >= 0) {
            close(*handle);
            *handle = -1;
        }
    }
    m_strSlave.clear();
    m_nClients = 0;
}

bool CPtyPort::TakeNotices() {
    if (m_hNotify < 0) {
        return false;
    }
    alignas(inotify_event) char buffer[4096];
    bool ended = false;
    for (;;) {
        const ssize_t got = read(m_hNotify, buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
            inotify_event event;
            std::memcpy(&event, buffer + at, sizeof event);
            at += static_cast<ssize_t>(sizeof event + event.len);
            if (event.mask & IN_Q_OVERFLOW) {
                // Lost count: assume a client is there, which never drops its replies.
                m_nClients = 1;
            } else if (event.mask & IN_OPEN) {
                ++m_nClients;
            } else if ((event.mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) && m_nClients > 0) {
                if (--m_nClients == 0) {
                    ended = true;
                }
            }
        }
    }
    if (ended && m_nClients == 0) {
        // Our open file keeps the terminal alive, so the kernel would keep the last
        // client's exclusive mode and unread input for the next one; a real port would not.
        ioctl(m_hSlave, TIOCNXCL);
        tcflush(m_hSlave, TCIFLUSH);
        return true;
    }
    return false;
}
