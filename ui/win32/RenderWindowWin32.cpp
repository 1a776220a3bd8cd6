// Draws the native window as it looks after a successful write, then its about box, on the
// screen, for the README's picture (scripts/render-window-windows takes the shots).
//   corvanel-render-window.exe STEP_FILE
// STEP_FILE (a Windows path) is where the program says "window X Y CX CY" and then "about X Y
// CX CY" (the frame of what to shoot); after each it waits until STEP_FILE.next exists.
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/StringTable.h"
#include "app/win32/WideTextWin32.h"
#include "ui/ControlIds.h"
#include "ui/DialogTemplate.h"
#include "ui/win32/MainDialogWin32.h"
#include "writer/CommandThread.h"
#include "writer/WorkerEvents.h"

namespace {

namespace fs = std::filesystem;

/// Says where `window` is, and waits (up to a minute) until the shot has been taken.
void Shoot(const fs::path& steps, const char* what, HWND window) {
    RECT frame{};
    GetWindowRect(window, &frame);
    const fs::path next = fs::path(steps).concat(L".next");
    std::error_code ec;
    fs::remove(next, ec);
    {
        std::ofstream out(steps, std::ios::trunc);
        out << what << ' ' << frame.left << ' ' << frame.top << ' ' << frame.right - frame.left
            << ' ' << frame.bottom - frame.top << '\n';
    }
    for (int i = 0; i < 600 && !fs::exists(next, ec); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

HWND FindAbout(DWORD thread) {
    HWND found = nullptr;
    EnumThreadWindows(
        thread,
        [](HWND window, LPARAM param) -> BOOL {
            wchar_t text[64] = {};
            GetWindowTextW(window, text, 64);
            if (IsWindowVisible(window) && Utf8FromWide(text) == AboutBoxTemplate().pszCaption) {
                *reinterpret_cast<HWND*>(param) = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        return 2;
    }
    const fs::path steps = argv[1];
    auto now = std::chrono::steady_clock::time_point(std::chrono::hours(1));
    const fs::path settings = fs::temp_directory_path() / L"corvanel-render";
    fs::create_directories(settings);

    CDialogEnvironment environment = CDialogEnvironment::Default();
    environment.pathSettings = settings / L"settings.ini";
    environment.fnListPorts = [](std::string*) {
        return std::vector<std::string>{"Stage Controller Usb Cdc Port (COM3)",
                                        "Stage Controller Usb Cdc Port (COM4)"};
    };
    environment.fnNow = [&now] { return now; };
    // The write is shown from its messages; no worker runs.
    environment.fnStartWorker = [](CCommandThread&) { return CStatus(); };
    environment.fnRecordRun = [](const CRunRecord&) { return CStatus(); };

    CMainDialogWin32 window(environment);
    std::thread driver;
    window.fnOpened = [&](HWND dialog) {
        driver = std::thread([&, dialog] {
            HWND ports = GetDlgItem(dialog, IDC_COM_PORT);
            SendMessageW(ports, CB_SETCURSEL, 0, 0);
            SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDC_COM_PORT, CBN_SELCHANGE),
                         reinterpret_cast<LPARAM>(ports));
            SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDC_FIRMWARE_UPDATE, BN_CLICKED),
                         reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDC_FIRMWARE_UPDATE)));
            SendMessageW(dialog, WM_CMD_INFO, IDS_UPDATE_START, 0);
            SendMessageW(dialog, WM_CMD_PROGRESS, 0, 100);
            SendMessageW(dialog, WM_CMD_INFO, IDS_UPDATE_SUCCESS, 0);
            now += std::chrono::seconds(38);
            SendMessageW(dialog, WM_CMD_END, 0, 0);
            // The focus where the operator left it: on the update button.
            SendMessageW(dialog, WM_NEXTDLGCTL,
                         reinterpret_cast<WPARAM>(GetDlgItem(dialog, IDC_FIRMWARE_UPDATE)), TRUE);
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            Shoot(steps, "window", dialog);
            PostMessageW(dialog, WM_COMMAND, ID_VERSION_INFO, 0);
            HWND about = nullptr;
            for (int i = 0; i < 100 && about == nullptr; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                about = FindAbout(GetWindowThreadProcessId(dialog, nullptr));
            }
            if (about != nullptr) {
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                Shoot(steps, "about", about);
                PostMessageW(about, WM_COMMAND, ID_DIALOG_OK, 0);
            }
            PostMessageW(dialog, WM_COMMAND, ID_DIALOG_OK, 0);
        });
    };
    window.Run();
    if (driver.joinable()) {
        driver.join();
    }
    return 0;
}
