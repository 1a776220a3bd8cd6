#include "ui/win32/InstanceWindowWin32.h"

#include "ui/win32/ResourcesWin32.h"

UINT RaiseRequestMessage() {
    static const UINT message = RegisterWindowMessageW(L"CorvanelGUI.Raise");
    return message;
}

bool RegisterMainWindowClass(HINSTANCE instance) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = DefDlgProcW;
    windowClass.cbWndExtra = DLGWINDOWEXTRA;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(IDI_MAIN_ICON));
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = kMainWindowClass;
    return RegisterClassExW(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

bool RaiseRunningWindow() {
    HWND window = FindWindowW(kMainWindowClass, nullptr);
    if (window == nullptr) {
        return false;
    }
    // This copy was just started by the operator and may take the foreground; the running one
    // may not on its own, so it is allowed to here before it is asked.
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    AllowSetForegroundWindow(process);
    PostMessageW(window, RaiseRequestMessage(), 0, 0);
    SetForegroundWindow(GetLastActivePopup(window));
    return true;
}
