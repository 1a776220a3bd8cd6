/*
 * Stands in for the window: it keeps what the dialog sets, runs scheduled calls on demand and
 * queues the worker's messages. Post may come from the worker's thread, so a mutex guards the
 * queue, and DeliverUntilEnd replays it on the caller's thread.
 */
#include "tests/ui/FakeDialogView.h"

#include <chrono>

#include "ui/CorvanelGUIDlg.h"

namespace corvanel::test {

void CFakeDialogView::EnableControl(int id, bool enable) {
    enabled[id] = enable;
    // As the window system does: a disabled control keeps no focus, and none has it then.
    if (!enable && nFocus == id) {
        nFocus = 0;
    }
}

// No list, no selection, -1 or an index past the end all give an empty text.
std::string CFakeDialogView::GetListText(int id) {
    const auto list = lists.find(id);
    const auto selection = selections.find(id);
    if (list == lists.end() || selection == selections.end() || selection->second < 0 ||
        static_cast<std::size_t>(selection->second) >= list->second.size()) {
        return {};
    }
    return list->second[static_cast<std::size_t>(selection->second)];
}

bool CFakeDialogView::RunScheduled(
    const std::function<void(std::chrono::milliseconds)>& fnAdvance) {
    if (scheduled.empty()) {
        return false;
    }
    // Taken out before it runs, so the call may schedule another. The clock moves first, so the
    // call sees its delay as passed.
    CScheduled next = std::move(scheduled.front());
    scheduled.erase(scheduled.begin());
    delays.push_back(static_cast<long>(next.delay.count()));
    if (fnAdvance) {
        fnAdvance(next.delay);
    }
    next.call();
    return true;
}

void CFakeDialogView::Post(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back({message, wParam, lParam});
    }
    m_posted.notify_all();
}

std::vector<CWorkerEvent> CFakeDialogView::Posted() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_events;
}

bool CFakeDialogView::DeliverUntilEnd(CCorvanelGUIDlg& dialog) {
    std::vector<CWorkerEvent> events;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // An end message not yet delivered: a second write waits for its own.
        const bool ended = m_posted.wait_for(lock, std::chrono::minutes(1), [this] {
            // The size test comes first, so back() is not reached on an empty queue.
            return m_events.size() > m_nDelivered && m_events.back().nMessage == WM_CMD_END;
        });
        if (!ended) {
            return false;
        }
        events.assign(m_events.begin() + static_cast<std::ptrdiff_t>(m_nDelivered), m_events.end());
        m_nDelivered = m_events.size();
    }
    // Delivered with the mutex released, since a handler that led to Post would otherwise lock it
    // twice.
    for (const CWorkerEvent& event : events) {
        dialog.WindowProc(event.nMessage, event.wParam, event.lParam);
    }
    return true;
}

}  // namespace corvanel::test
