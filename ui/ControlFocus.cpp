#include "ui/ControlFocus.h"

#include <algorithm>
#include <vector>

#include "ui/ControlIds.h"
#include "ui/DialogTemplate.h"

void CControlFocus::EnableControls(std::initializer_list<int> ids, bool enable) {
    if (!enable) {
        const int focus = m_view.GetFocusedControl();
        for (int id : ids) {
            m_disabled.insert(id);
        }
        // Off the control before it goes: a disabled control keeps no focus, and the window
        // system would leave the window with none (no Escape, no Tab, no menu key).
        if (std::find(ids.begin(), ids.end(), focus) != ids.end()) {
            if (m_nFocusBefore == 0) {
                m_nFocusBefore = focus;
            }
            const int next = NextEnabledTabStop(focus);
            m_nFocusParked = next != 0 ? next : IDC_LOG;
            m_view.SetFocusedControl(m_nFocusParked);
        }
        for (int id : ids) {
            m_view.EnableControl(id, false);
        }
        return;
    }
    for (int id : ids) {
        m_disabled.erase(id);
        m_view.EnableControl(id, true);
    }
    if (m_nFocusBefore == 0 || !IsEnabled(m_nFocusBefore)) {
        return;
    }
    // Back where it was, unless the operator has chosen another control since (a click in the
    // log pane to read it, say).
    const int focus = m_view.GetFocusedControl();
    if (focus == 0 || focus == m_nFocusParked) {
        m_view.SetFocusedControl(m_nFocusBefore);
    }
    m_nFocusBefore = 0;
    m_nFocusParked = 0;
}

int CControlFocus::NextEnabledTabStop(int id) const {
    const std::vector<int> order = TabOrder(MainWindowTemplate());
    const auto at = std::find(order.begin(), order.end(), id);
    const std::size_t start = at != order.end() ? static_cast<std::size_t>(at - order.begin()) : 0;
    for (std::size_t step = 1; step <= order.size(); ++step) {
        const int candidate = order[(start + step) % order.size()];
        if (IsEnabled(candidate)) {
            return candidate;
        }
    }
    return 0;
}
