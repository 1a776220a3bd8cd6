#pragma once

// The plumbing of a write phase: the worker's messages handed to the thread that reports
// them, and the port and image the worker uses.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "writer/CommandThread.h"

class CLinkTrace;

/// Hands the worker's messages to the thread that reports them.
class CQueueSink : public IWorkerEventSink {
  public:
    void Post(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;

    /// The next message; false when none came within `wait`.
    bool Take(CWorkerEvent& event, std::chrono::milliseconds wait);

  private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<CWorkerEvent> m_events;
};

/// The real port and image reader, with every frame sent and every reply read traced into
/// `trace` when it is given.
CWriteHooks WriteHooks(CLinkTrace* trace);
