#pragma once

#include <windows.h>

#include <shellapi.h>

#include <functional>
#include <map>
#include <memory>

#include "ui/CorvanelGUIDlg.h"
#include "ui/DialogView.h"
#include "ui/WindowPlacement.h"
#include "ui/win32/DialogTemplateWin32.h"

/// The operator window as a native Win32 dialog: template 102 built in memory from the shared
/// table, menu 129, icon 127. It draws what the dialog logic says and hands every notification,
/// and the worker's posted messages, to it on the window's thread.
class CMainDialogWin32 : public IDialogView, private IWorkerEventSink {
  public:
    explicit CMainDialogWin32(CDialogEnvironment environment);
    ~CMainDialogWin32() override;
    CMainDialogWin32(const CMainDialogWin32&) = delete;
    CMainDialogWin32& operator=(const CMainDialogWin32&) = delete;

    /// Runs the window modally until it ends; its end result (ID_DIALOG_OK or ID_DIALOG_CANCEL),
    /// or -1 when the window could not be made.
    INT_PTR Run();

    /// The window while it runs, else null.
    HWND Window() const { return m_hWnd; }
    /// The dialog logic.
    CCorvanelGUIDlg& Dialog() { return *m_pDialog; }
    /// The font the window was made with.
    const CWindowFontChoice& Font() const { return m_font; }
    /// Called once the window is open and shown (tests drive it from here).
    std::function<void(HWND)> fnOpened;
    /// Requests from a later copy to come to the front, so far.
    int RaiseRequests() const { return m_nRaiseRequests; }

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

  private:
    // IWorkerEventSink, on the worker's thread: a posted window message, as the old window had.
    void Post(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;

    /// What the system draws around the window (its menu bar included), and where it may go.
    static CFrameMargins Frame();
    static CPixelRect WorkArea();
    /// The window's font at the largest size up to the template's at which it fits the screen.
    static CWindowFontChoice FitToWorkArea();

    static INT_PTR CALLBACK DialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
    BOOL OnInitDialog();
    void OnCommand(WPARAM wParam);
    void OnDropFiles(HDROP drop);
    void OnTimer(UINT_PTR id);
    void Raise();
    /// Gives `control` the focus the dialog manager's way.
    void MoveFocus(HWND control);

    std::unique_ptr<CCorvanelGUIDlg> m_pDialog;
    CWindowFontChoice m_font;
    HWND m_hWnd = nullptr;
    HMENU m_hMenu = nullptr;
    HICON m_hBigIcon = nullptr;
    HICON m_hSmallIcon = nullptr;
    bool m_bEnded = false;
    /// The control that gets the focus when the window is activated again, in place of the one
    /// the dialog manager kept (the dialog moved it while another window was active).
    HWND m_hFocusOnActivation = nullptr;
    int m_nRaiseRequests = 0;
    UINT_PTR m_nNextTimer = 1;
    std::map<UINT_PTR, std::function<void()>> m_timers;
};
