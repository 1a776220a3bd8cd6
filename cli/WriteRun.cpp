#include "cli/WriteRun.h"

#include <memory>

#include "cli/LinkTrace.h"
#include "serial/SerialLink.h"

void CQueueSink::Post(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back({message, wParam, lParam});
    }
    m_ready.notify_one();
}

bool CQueueSink::Take(CWorkerEvent& event, std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_ready.wait_for(lock, wait, [this] { return !m_events.empty(); })) {
        return false;
    }
    event = m_events.front();
    m_events.pop_front();
    return true;
}

namespace {

/// A traced link that owns the port it traces, so the port closes when the worker lets go.
class CTracedLink : public CTracingSerialLink {
  public:
    CTracedLink(std::unique_ptr<ISerialLink> port, CLinkTrace& trace)
        : CTracingSerialLink(*port, trace), m_pPort(std::move(port)) {}

  private:
    std::unique_ptr<ISerialLink> m_pPort;
};

}  // namespace

CWriteHooks WriteHooks(CLinkTrace* trace) {
    CWriteHooks hooks = DefaultWriteHooks();
    if (trace != nullptr) {
        hooks.fnOpenPort = [open = hooks.fnOpenPort, trace](
                               const CCommandThread& thread,
                               CPortFailure& failure) -> std::unique_ptr<ISerialLink> {
            std::unique_ptr<ISerialLink> link = open(thread, failure);
            return link ? std::make_unique<CTracedLink>(std::move(link), *trace) : nullptr;
        };
    }
    return hooks;
}
