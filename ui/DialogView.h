#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "writer/WorkerEvents.h"

/// The icon of a message box.
enum class EMessageIcon { Warning, Error };

/// What the dialog logic needs of a screen. The dialog decides; a view only draws and reports
/// the operator's actions back to the dialog's handlers. All calls come on the UI thread.
class IDialogView {
  public:
    virtual ~IDialogView() = default;

    /// The window's caption.
    virtual void SetCaption(const std::string& text) = 0;
    /// Adds `text` at the end of the log pane exactly as given (CR LF ends lines), leaves the
    /// caret at the end and scrolls it into view.
    virtual void AppendLog(const std::string& text) = 0;
    /// A button's text (with its '&' mnemonic).
    virtual void SetControlText(int id, const std::string& text) = 0;
    /// Enables or disables a control. Where the dialog disables the control that has the
    /// focus, it has moved the focus on first (SetFocusedControl).
    virtual void EnableControl(int id, bool enable) = 0;
    /// The control that has the keyboard focus in this window (in a window that is not the
    /// active one, the control that gets it back when the window is activated); 0 for none.
    virtual int GetFocusedControl() = 0;
    /// Gives control `id` the keyboard focus (in a window that is not the active one: the
    /// focus it gets when it is activated again).
    virtual void SetFocusedControl(int id) = 0;
    /// Range and position of the progress bar.
    virtual void SetProgressRange(int lower, int upper) = 0;
    virtual void SetProgress(int position) = 0;
    /// A modal message box with an OK button; returns when the operator has closed it.
    virtual void ShowMessageBox(const std::string& text, EMessageIcon icon) = 0;
    /// The desktop's double-click interval: two presses closer than this are one double-click.
    virtual std::chrono::milliseconds DoubleClickInterval() = 0;

    /// Replaces a port list's entries, in the given order, with no entry selected.
    virtual void SetListEntries(int id, const std::vector<std::string>& entries) = 0;
    /// Selects entry `index` of a list (-1: none).
    virtual void SelectListEntry(int id, int index) = 0;
    /// The text a list shows: its selected entry, empty when none is selected.
    virtual std::string GetListText(int id) = 0;

    /// Whether the window manager's close (close box, Alt+F4) is offered.
    virtual void EnableSystemClose(bool enable) = 0;
    /// Opens the version-information box modally; returns when it has closed.
    virtual void ShowAboutBox() = 0;
    /// Ends the window's run with `result` (ID_DIALOG_OK or ID_DIALOG_CANCEL).
    virtual void EndDialog(int result) = 0;

    /// Calls `call` on the UI thread once `delay` has passed, the window staying responsive
    /// meanwhile; pending calls are dropped when the window goes.
    virtual void ScheduleCall(std::chrono::milliseconds delay, std::function<void()> call) = 0;

    /// Where a write's worker posts its messages: they must come back to the dialog's
    /// WindowProc on the UI thread, one at a time, in the order posted.
    virtual IWorkerEventSink& WorkerSink() = 0;
    /// A problem the operator's log has no text for (settings not saved, ports not listed),
    /// for the maintainer: the view writes it to its diagnostics (standard error).
    virtual void ReportProblem(const std::string& text) = 0;
};
