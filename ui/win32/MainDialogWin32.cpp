#include "ui/win32/MainDialogWin32.h"

#include <commctrl.h>
#include <shellapi.h>

#include <cstdio>
#include <utility>

#include "app/win32/WideTextWin32.h"
#include "ui/ControlIds.h"
#include "ui/Startup.h"
#include "ui/win32/AboutBoxWin32.h"
#include "ui/win32/InstanceWindowWin32.h"
#include "ui/win32/ResourcesWin32.h"

namespace {

// Template 102's window styles; the minimise box but no maximise box, a fixed size.
constexpr DWORD kWindowStyle =
    WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | DS_MODALFRAME;
constexpr DWORD kWindowExStyle = WS_EX_APPWINDOW | WS_EX_ACCEPTFILES;

// The worker's messages (WM_CMD_PROGRESS ... WM_CMD_COMERROR).
constexpr UINT kFirstWorkerMessage = 0x701;
constexpr UINT kLastWorkerMessage = 0x705;

}  // namespace

CMainDialogWin32::CMainDialogWin32(CDialogEnvironment environment)
    : m_pDialog(std::make_unique<CCorvanelGUIDlg>(*this, std::move(environment))) {}

CMainDialogWin32::~CMainDialogWin32() {
    // The logic goes first: it may still wait for a worker that posts to this window.
    m_pDialog.reset();
    if (m_hMenu != nullptr) {
        DestroyMenu(m_hMenu);
    }
    for (HICON icon : {m_hBigIcon, m_hSmallIcon}) {
        if (icon != nullptr) {
            DestroyIcon(icon);
        }
    }
}

INT_PTR CMainDialogWin32::Run() {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    const wchar_t* windowClass = RegisterMainWindowClass(instance) ? kMainWindowClass : nullptr;
    m_font = FitToWorkArea();
    const std::vector<WORD> dialogTemplate = BuildDialogTemplate(
        MainWindowTemplate(), m_font, kWindowStyle, kWindowExStyle, windowClass);
    m_bEnded = false;
    return DialogBoxIndirectParamW(
        instance, reinterpret_cast<LPCDLGTEMPLATEW>(dialogTemplate.data()), nullptr,
        &CMainDialogWin32::DialogProc, reinterpret_cast<LPARAM>(this));
}

CFrameMargins CMainDialogWin32::Frame() {
    RECT frame{0, 0, 0, 0};
    AdjustWindowRectEx(&frame, kWindowStyle | DS_SETFONT, TRUE, kWindowExStyle);
    return {-frame.left, -frame.top, frame.right, frame.bottom};
}

CPixelRect CMainDialogWin32::WorkArea() {
    RECT area{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    return {area.left, area.top, area.right - area.left, area.bottom - area.top};
}

CWindowFontChoice CMainDialogWin32::FitToWorkArea() {
    // The template's size where the screen has room for it, else the largest that fits (a
    // font with taller lines than the template's, a small screen): the window stays whole.
    const CDialogTemplate& dialogTemplate = MainWindowTemplate();
    const CPixelRect area = WorkArea();
    const int points = FitFontSize(dialogTemplate.nPointSize,
                                   [&](int size) {
                                       const SIZE client = TemplateClientSize(
                                           dialogTemplate, ChooseWindowFont(dialogTemplate, size));
                                       return CPixelSize{client.cx, client.cy};
                                   },
                                   Frame(), {area.cx, area.cy});
    return ChooseWindowFont(dialogTemplate, points);
}

INT_PTR CALLBACK CMainDialogWin32::DialogProc(HWND hWnd, UINT message, WPARAM wParam,
                                              LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        auto* self = reinterpret_cast<CMainDialogWin32*>(lParam);
        SetWindowLongPtrW(hWnd, DWLP_USER, lParam);
        self->m_hWnd = hWnd;
        return self->OnInitDialog();
    }
    auto* self = reinterpret_cast<CMainDialogWin32*>(GetWindowLongPtrW(hWnd, DWLP_USER));
    if (self == nullptr) {
        return FALSE;
    }
    const INT_PTR result = self->OnMessage(message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        self->m_hWnd = nullptr;
        self->m_timers.clear();  // calls still pending go with the window
    }
    return result;
}

BOOL CMainDialogWin32::OnInitDialog() {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    m_hBigIcon =
        static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(IDI_MAIN_ICON), IMAGE_ICON,
                                      GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0));
    m_hSmallIcon = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(IDI_MAIN_ICON),
                                                 IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                                 GetSystemMetrics(SM_CYSMICON), 0));
    SendMessageW(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hBigIcon));
    SendMessageW(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hSmallIcon));

    // Menu 129 from the shared table; the window grows by the menu bar so that the client
    // area keeps the template's size.
    m_hMenu = BuildMenu(MainMenuTemplate());
    RECT client{};
    GetClientRect(m_hWnd, &client);
    SetMenu(m_hWnd, m_hMenu);
    const CPixelRect place = PlaceWindow({client.right, client.bottom}, Frame(), WorkArea());
    SetWindowPos(m_hWnd, nullptr, place.x - Frame().left, place.y - Frame().top,
                 place.cx + Frame().left + Frame().right, place.cy + Frame().top + Frame().bottom,
                 SWP_NOZORDER | SWP_NOACTIVATE);

    // The log pane holds what a long run writes: the edit control's own limit is 32 K.
    SendDlgItemMessageW(m_hWnd, IDC_LOG, EM_SETLIMITTEXT, 0, 0);
    SendDlgItemMessageW(m_hWnd, IDC_PROGRESS, PBM_SETRANGE32, 0, 100);

    if (!m_pDialog->OnInitDialog()) {
        return FALSE;  // ended while opening: the window never shows
    }
    if (fnOpened) {
        PostMessageW(m_hWnd, WM_APP, 0, 0);  // once the window shows
    }
    // The dialog manager gives the focus to the first tab stop: list 1023.
    return TRUE;
}

INT_PTR CMainDialogWin32::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message >= kFirstWorkerMessage && message <= kLastWorkerMessage) {
        m_pDialog->WindowProc(message, static_cast<std::uintptr_t>(wParam),
                              static_cast<std::intptr_t>(lParam));
        return TRUE;
    }
    if (message == RaiseRequestMessage()) {
        Raise();
        return TRUE;
    }
    switch (message) {
        case WM_APP:
            if (fnOpened) {
                fnOpened(m_hWnd);
            }
            return TRUE;
        case WM_COMMAND:
            OnCommand(wParam);
            return TRUE;
        case WM_SYSCOMMAND:
            // The box for 0x0010 (and its group); the platform's own commands go on to it.
            if (m_pDialog->OnSysCommand(static_cast<unsigned>(wParam))) {
                SetWindowLongPtrW(m_hWnd, DWLP_MSGRESULT, 0);
                return TRUE;
            }
            return FALSE;
        case WM_CLOSE:
            m_pDialog->OnClose();
            return TRUE;
        case WM_DROPFILES:
            OnDropFiles(reinterpret_cast<HDROP>(wParam));
            return TRUE;
        case WM_TIMER:
            OnTimer(static_cast<UINT_PTR>(wParam));
            return TRUE;
        case WM_ACTIVATE:
            if (LOWORD(wParam) != WA_INACTIVE && m_hFocusOnActivation != nullptr) {
                MoveFocus(std::exchange(m_hFocusOnActivation, nullptr));
                SetWindowLongPtrW(m_hWnd, DWLP_MSGRESULT, 0);
                return TRUE;  // not the dialog manager's own choice
            }
            return FALSE;
        case WM_QUERYENDSESSION:
            // The session ends: a write stops before its next frame, is logged and recorded,
            // and the window ends after it; an idle window ends as a close does.
            m_pDialog->OnQuitRequest();
            SetWindowLongPtrW(m_hWnd, DWLP_MSGRESULT, m_bEnded ? TRUE : FALSE);
            return TRUE;
        default:
            return FALSE;
    }
}

void CMainDialogWin32::OnCommand(WPARAM wParam) {
    const int id = LOWORD(wParam);
    switch (HIWORD(wParam)) {
        case BN_CLICKED:  // also a menu command and IDCANCEL from Escape (both 0)
            m_pDialog->OnCommand(id, ECommandEvent::Clicked);
            break;
        case CBN_SELCHANGE:
            m_pDialog->OnCommand(id, ECommandEvent::SelChange);
            break;
        case CBN_DROPDOWN:
            m_pDialog->OnCommand(id, ECommandEvent::DropDown);
            break;
        default:
            break;
    }
}

void CMainDialogWin32::OnDropFiles(HDROP drop) {
    // Every item of the drop, each whole however long its path: a cut path names another file.
    std::vector<std::string> paths;
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        const UINT length = DragQueryFileW(drop, i, nullptr, 0);
        std::wstring path(length + 1, L'\0');
        DragQueryFileW(drop, i, path.data(), length + 1);
        path.resize(length);
        paths.push_back(Utf8FromWide(path));
    }
    DragFinish(drop);
    m_pDialog->OnDropFiles(paths);
}

void CMainDialogWin32::OnTimer(UINT_PTR id) {
    KillTimer(m_hWnd, id);
    const auto found = m_timers.find(id);
    if (found == m_timers.end()) {
        return;
    }
    const std::function<void()> call = std::move(found->second);
    m_timers.erase(found);
    call();
}

void CMainDialogWin32::Raise() {
    ++m_nRaiseRequests;
    if (IsIconic(m_hWnd)) {
        ShowWindow(m_hWnd, SW_RESTORE);
    }
    // A box of the window (the about box, a message) comes with it, in front.
    SetForegroundWindow(GetLastActivePopup(m_hWnd));
}

void CMainDialogWin32::SetCaption(const std::string& text) {
    SetWindowTextW(m_hWnd, WideFromUtf8(text).c_str());
}

void CMainDialogWin32::AppendLog(const std::string& text) {
    HWND log = GetDlgItem(m_hWnd, IDC_LOG);
    const LRESULT length = SendMessageW(log, WM_GETTEXTLENGTH, 0, 0);
    SendMessageW(log, EM_SETSEL, static_cast<WPARAM>(length), length);
    SendMessageW(log, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(WideFromUtf8(text).c_str()));
    SendMessageW(log, EM_SCROLLCARET, 0, 0);
}

void CMainDialogWin32::SetControlText(int id, const std::string& text) {
    SetDlgItemTextW(m_hWnd, id, WideFromUtf8(text).c_str());
}

void CMainDialogWin32::EnableControl(int id, bool enable) {
    EnableWindow(GetDlgItem(m_hWnd, id), enable ? TRUE : FALSE);
}

int CMainDialogWin32::GetFocusedControl() {
    if (m_hFocusOnActivation != nullptr) {
        return GetDlgCtrlID(m_hFocusOnActivation);
    }
    HWND focus = GetFocus();
    if (focus == nullptr || !IsChild(m_hWnd, focus)) {
        return 0;
    }
    while (GetParent(focus) != m_hWnd) {
        focus = GetParent(focus);  // a part of a control counts as the control
    }
    return GetDlgCtrlID(focus);
}

void CMainDialogWin32::SetFocusedControl(int id) {
    HWND control = GetDlgItem(m_hWnd, id);
    if (control == nullptr) {
        return;
    }
    if (GetActiveWindow() != m_hWnd) {
        // A box of the window is in front (it holds the window disabled), or another program:
        // the control gets the focus when this window is activated again.
        m_hFocusOnActivation = control;
        return;
    }
    m_hFocusOnActivation = nullptr;
    MoveFocus(control);
}

void CMainDialogWin32::MoveFocus(HWND control) {
    // The dialog manager's way, so that the default button's frame follows the focus.
    SendMessageW(m_hWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control), TRUE);
    if (control == GetDlgItem(m_hWnd, IDC_LOG)) {
        // That way selects the whole of an edit's text: the caret goes back to the end, where
        // the next line of the log comes.
        const LRESULT length = SendMessageW(control, WM_GETTEXTLENGTH, 0, 0);
        SendMessageW(control, EM_SETSEL, static_cast<WPARAM>(length), length);
        SendMessageW(control, EM_SCROLLCARET, 0, 0);
    }
}

void CMainDialogWin32::SetProgressRange(int lower, int upper) {
    SendDlgItemMessageW(m_hWnd, IDC_PROGRESS, PBM_SETRANGE32, static_cast<WPARAM>(lower), upper);
}

void CMainDialogWin32::SetProgress(int position) {
    SendDlgItemMessageW(m_hWnd, IDC_PROGRESS, PBM_SETPOS, static_cast<WPARAM>(position), 0);
}

void CMainDialogWin32::ShowMessageBox(const std::string& text, EMessageIcon icon) {
    MessageBoxW(
        m_hWnd, WideFromUtf8(text).c_str(), WideFromUtf8(kProgramTitle).c_str(),
        static_cast<UINT>(MB_OK | (icon == EMessageIcon::Error ? MB_ICONERROR : MB_ICONWARNING)));
}

std::chrono::milliseconds CMainDialogWin32::DoubleClickInterval() {
    return std::chrono::milliseconds(GetDoubleClickTime());
}

void CMainDialogWin32::SetListEntries(int id, const std::vector<std::string>& entries) {
    HWND list = GetDlgItem(m_hWnd, id);
    if (list == nullptr) {
        return;
    }
    SendMessageW(list, CB_RESETCONTENT, 0, 0);
    for (const std::string& entry : entries) {
        SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(WideFromUtf8(entry).c_str()));
    }
    SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
}

void CMainDialogWin32::SelectListEntry(int id, int index) {
    SendDlgItemMessageW(m_hWnd, id, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

std::string CMainDialogWin32::GetListText(int id) {
    HWND list = GetDlgItem(m_hWnd, id);
    const LRESULT index = list != nullptr ? SendMessageW(list, CB_GETCURSEL, 0, 0) : CB_ERR;
    if (index == CB_ERR) {
        return {};
    }
    const LRESULT length = SendMessageW(list, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
    if (length == CB_ERR) {
        return {};
    }
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    SendMessageW(list, CB_GETLBTEXT, static_cast<WPARAM>(index),
                 reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<std::size_t>(length));
    return Utf8FromWide(text);
}

void CMainDialogWin32::EnableSystemClose(bool enable) {
    // Greyed, the close box and Alt+F4 do nothing; the logic holds a close off all the same.
    EnableMenuItem(GetSystemMenu(m_hWnd, FALSE), SC_CLOSE,
                   static_cast<UINT>(MF_BYCOMMAND | (enable ? MF_ENABLED : MF_GRAYED)));
}

void CMainDialogWin32::ShowAboutBox() {
    RunAboutBox(m_hWnd, m_font);
}

void CMainDialogWin32::EndDialog(int result) {
    m_bEnded = true;
    ::EndDialog(m_hWnd, result);
}

void CMainDialogWin32::ScheduleCall(std::chrono::milliseconds delay, std::function<void()> call) {
    const UINT_PTR id = m_nNextTimer++;
    m_timers[id] = std::move(call);
    SetTimer(m_hWnd, id, static_cast<UINT>(delay.count()), nullptr);
}

void CMainDialogWin32::ReportProblem(const std::string& text) {
    const std::wstring line = WideFromUtf8(std::string(kProgramTitle) + ": " + text + "\n");
    OutputDebugStringW(line.c_str());
    std::fprintf(stderr, "%s: %s\n", kProgramTitle, text.c_str());
}

void CMainDialogWin32::Post(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    // In the order posted, handled on the window's thread by DialogProc.
    PostMessageW(m_hWnd, message, static_cast<WPARAM>(wParam), static_cast<LPARAM>(lParam));
}
