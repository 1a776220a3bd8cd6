#pragma once

#include <initializer_list>
#include <set>

#include "ui/DialogView.h"

/// Which of the window's controls the dialog has disabled, and where the keyboard focus goes
/// when the dialog disables the control that has it: on to the next enabled tab stop, or to the
/// log pane when none is left (it shows the run, and the window's keys still reach it). Once the
/// controls are enabled again the focus goes back to the control that had it, unless the
/// operator has put it on another control meanwhile. A window is never left without a focus.
class CControlFocus {
  public:
    explicit CControlFocus(IDialogView& view) : m_view(view) {}

    /// Enables or disables `ids`, in that order, moving the focus as above.
    void EnableControls(std::initializer_list<int> ids, bool enable);
    /// False while the dialog has the control disabled.
    bool IsEnabled(int id) const { return m_disabled.count(id) == 0; }

  private:
    /// The first enabled tab stop after `id` in the Tab key's order, round to the start; 0 when
    /// none is enabled.
    int NextEnabledTabStop(int id) const;

    IDialogView& m_view;
    std::set<int> m_disabled;
    int m_nFocusBefore = 0;  ///< the control that had the focus when the dialog disabled it
    int m_nFocusParked = 0;  ///< where the dialog put the focus then
};
