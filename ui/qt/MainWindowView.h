#pragma once

#include <QDialog>
#include <map>
#include <memory>
#include <vector>

#include "ui/CorvanelGUIDlg.h"
#include "ui/DialogView.h"

class QAction;
class QEventLoop;
class QMenuBar;

/// The operator window on Qt Widgets: template 102's controls placed in dialog units of the
/// window's font, the Help menu, drops anywhere on the window. It draws what the dialog logic
/// says and hands every operator action, and the worker's messages, to it on the UI thread.
class CMainWindowView : public QDialog, public IDialogView, private IWorkerEventSink {
  public:
    explicit CMainWindowView(CDialogEnvironment environment, QWidget* parent = nullptr);
    ~CMainWindowView() override;

    /// Opens the window's logic (OnInitDialog), then sizes and places the window for its screen.
    /// False when it ended while opening (a failed setup): the window must then not be shown.
    bool Open();
    /// Brings the window to the front and gives it the focus (a second copy asked for it).
    void RaiseWindow();
    /// The program is asked to end from outside (a stop signal): the dialog's quit request.
    void RequestQuit();

    /// The dialog logic.
    CCorvanelGUIDlg& Dialog() { return *m_pDialog; }
    /// The widget of control `id`, or null.
    QWidget* Control(int id) const;
    /// The Help menu's "&バージョン情報" item.
    QAction* VersionInfoAction() const { return m_pVersionInfo; }
    /// Whether the close box is offered (false during a write).
    bool IsSystemCloseEnabled() const { return m_bSystemClose; }

    // IDialogView
    void SetCaption(const std::string& text) override;
    void AppendLog(const std::string& text) override;
    void SetControlText(int id, const std::string& text) override;
    void EnableControl(int id, bool enable) override;
    int GetFocusedControl() override;
    void SetFocusedControl(int id) override;
    void SetProgressRange(int lower, int upper) override;
    void SetProgress(int position) override;
    void ShowMessageBox(const std::string& text, EMessageIcon icon) override;
    std::chrono::milliseconds DoubleClickInterval() override;
    void SetListEntries(int id, const std::vector<std::string>& entries) override;
    void SelectListEntry(int id, int index) override;
    std::string GetListText(int id) override;
    void EnableSystemClose(bool enable) override;
    void ShowAboutBox() override;
    void EndDialog(int result) override;
    void ScheduleCall(std::chrono::milliseconds delay, std::function<void()> call) override;
    IWorkerEventSink& WorkerSink() override { return *this; }
    void ReportProblem(const std::string& text) override;

  protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    // IWorkerEventSink, on the worker's thread.
    void Post(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;

    void BuildWindow();
    /// Places the controls and sizes the window by the template in the window's font.
    void LayOut();
    /// The largest font size up to the design's at which the whole window, its frame included,
    /// fits the available area of its screen; then its place inside that area.
    void FitToScreen();
    void Connect();
    /// The desktop session ends: the quit request, and back only once the window has ended.
    void EndForSession();

    std::map<int, QWidget*> m_controls;
    std::vector<QWidget*> m_templateWidgets;  ///< the controls in the template's order
    QMenuBar* m_pMenuBar = nullptr;
    QAction* m_pVersionInfo = nullptr;
    bool m_bSystemClose = true;
    bool m_bEnded = false;
    QEventLoop* m_pSessionWait = nullptr;  ///< while the session's end waits for the window's
    std::unique_ptr<CCorvanelGUIDlg> m_pDialog;
};
