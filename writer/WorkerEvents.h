#pragma once

#include <cstdint>

// Messages a write worker posts to whoever shows the write: the window, the command-line tool,
// a test. Numbers as the window's message procedure knows them (WM_USER + 0x301 ...).

/// Progress: wParam 0, lParam the percentage 0..100.
inline constexpr unsigned WM_CMD_PROGRESS = 0x701;
/// The write failed: wParam the number of the text to show, lParam 0.
inline constexpr unsigned WM_CMD_ERROR = 0x702;
/// The worker has finished; always its last message. wParam and lParam 0.
inline constexpr unsigned WM_CMD_END = 0x703;
/// Start notice, success, cancellation or an address outside the window: wParam the text.
inline constexpr unsigned WM_CMD_INFO = 0x704;
/// The port could not be opened: wParam the text (103), lParam the port number for its %d.
inline constexpr unsigned WM_CMD_COMERROR = 0x705;

/// One posted message.
struct CWorkerEvent {
    unsigned nMessage = 0;
    std::uintptr_t wParam = 0;
    std::intptr_t lParam = 0;

    friend bool operator==(const CWorkerEvent&, const CWorkerEvent&) = default;
};

/// Where a worker posts its messages. Post is called on the worker's thread and must not block
/// for long; an implementation hands the event over to its own thread safely.
class IWorkerEventSink {
  public:
    virtual ~IWorkerEventSink() = default;

    /// Takes one message; never waits for it to be handled.
    virtual void Post(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) = 0;
};
