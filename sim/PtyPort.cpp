#include "sim/PtyPort.h"

#include <fcntl.h>
#include <poll.h>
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

int OpenSlave(const std::string& path) {
    return open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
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
    // Raw mode set through a slave of our own, which is closed again: the terminal keeps its
    // settings while the master lives, and the master now reads as having no client (a
    // terminal nobody has opened yet would not say so).
    const int slave = OpenSlave(m_strSlave);
    if (slave < 0) {
        const bool ok = Fail(error, "cannot open " + m_strSlave);
        Close();
        return ok;
    }
    termios tio{};
    bool raw = tcgetattr(slave, &tio) == 0;
    if (raw) {
        cfmakeraw(&tio);
        raw = tcsetattr(slave, TCSANOW, &tio) == 0;
    }
    const int rawError = errno;
    close(slave);
    if (!raw) {
        errno = rawError;
        const bool ok = Fail(error, "cannot set raw mode");
        Close();
        return ok;
    }
    m_hNotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_hNotify >= 0 && inotify_add_watch(m_hNotify, name, IN_OPEN) < 0) {
        close(m_hNotify);
        m_hNotify = -1;
    }
    m_bClient = false;
    return true;
}

void CPtyPort::Close() {
    for (int* handle : {&m_hNotify, &m_hMaster}) {
        if (*handle >= 0) {
            close(*handle);
            *handle = -1;
        }
    }
    m_strSlave.clear();
    m_bClient = false;
}

bool CPtyPort::HasClient() const {
    if (m_hMaster < 0) {
        return false;
    }
    pollfd fd{m_hMaster, 0, 0};
    if (poll(&fd, 1, 0) < 0) {
        return true;  // cannot tell: a client that is there must not lose its replies
    }
    return (fd.revents & POLLHUP) == 0;
}

CPtyPort::EClients CPtyPort::Update() {
    const bool opened = TakeNotices();
    const bool client = HasClient();
    if (client) {
        const bool came = !m_bClient;
        m_bClient = true;
        return came ? EClients::Came : EClients::Same;
    }
    // A client that opened and closed again between two looks has had a session too.
    if (!m_bClient && !opened) {
        return EClients::Same;
    }
    const bool tidied = Tidy();
    // Our own open: not a client's. A client that opened meanwhile had its notice taken with
    // ours, so ask the kernel again: left unwatched, it would wait for replies for good.
    TakeNotices();
    m_bClient = HasClient();
    return tidied ? EClients::Left : EClients::LeftHeld;
}

bool CPtyPort::TakeNotices() const {
    if (m_hNotify < 0) {
        return false;
    }
    bool any = false;
    alignas(inotify_event) char buffer[4096];
    while (read(m_hNotify, buffer, sizeof buffer) > 0) {
        any = true;
    }
    return any;
}

bool CPtyPort::Tidy() const {
    // The kernel keeps the terminal, and with it the last client's exclusive mode and unread
    // input, while the master lives; a real port would start its next session afresh. Our
    // short open and close leave the master reporting no client again.
    const int slave = OpenSlave(m_strSlave);
    if (slave < 0) {
        // EBUSY: the exclusive mode the client left on refuses every unprivileged open.
        return false;
    }
    ioctl(slave, TIOCNXCL);
    tcflush(slave, TCIFLUSH);
    close(slave);
    return true;
}
