#include "ui/qt/StopSignalNotifier.h"

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <array>
#include <cerrno>

namespace {

constexpr std::array<int, 3> kStopSignals = {SIGTERM, SIGHUP, SIGINT};

// Set before the handlers are installed and cleared after they are gone.
volatile sig_atomic_t g_nWakeFd = -1;
std::array<struct sigaction, kStopSignals.size()> g_previous{};

extern "C" void OnStopSignal(int) {
    const int saved = errno;
    const char byte = 1;
    // Non-blocking: with the buffer full, a request is pending already.
    [[maybe_unused]] const ssize_t written = ::write(g_nWakeFd, &byte, 1);
    errno = saved;
}

}  // namespace

CStopSignalNotifier::CStopSignalNotifier(std::function<void()> fnStop, QObject* parent)
    : QObject(parent), m_fnStop(std::move(fnStop)) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) != 0) {
        return;
    }
    m_nReadFd = fds[0];
    m_nWriteFd = fds[1];
    g_nWakeFd = m_nWriteFd;
    m_pNotifier = new QSocketNotifier(static_cast<qintptr>(m_nReadFd), QSocketNotifier::Read, this);
    connect(m_pNotifier, &QSocketNotifier::activated, this, [this] { OnReadable(); });

    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kStopSignals.size(); ++i) {
        sigaction(kStopSignals[i], &action, &g_previous[i]);
    }
}

CStopSignalNotifier::~CStopSignalNotifier() {
    if (m_pNotifier == nullptr) {
        return;
    }
    for (std::size_t i = 0; i < kStopSignals.size(); ++i) {
        sigaction(kStopSignals[i], &g_previous[i], nullptr);
    }
    g_nWakeFd = -1;
    ::close(m_nReadFd);
    ::close(m_nWriteFd);
}

void CStopSignalNotifier::OnReadable() {
    // Signals that came together are one request.
    char bytes[64];
    while (::read(m_nReadFd, bytes, sizeof bytes) > 0) {
    }
    if (m_fnStop) {
        m_fnStop();
    }
}
