// CorvanelGUI.exe: the operator window on Windows. One copy per user; a later copy brings the
// running one's window to the front and ends.
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/SingleInstance.h"
#include "app/win32/WideTextWin32.h"
#include "ui/Startup.h"
#include "ui/win32/InstanceWindowWin32.h"
#include "ui/win32/MainDialogWin32.h"

namespace {

/// The program's arguments as the system holds them (UTF-16), in UTF-8, without its name.
std::vector<std::string> Arguments() {
    std::vector<std::string> arguments;
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int i = 1; wide != nullptr && i < count; ++i) {
        arguments.push_back(Utf8FromWide(wide[i]));
    }
    LocalFree(wide);
    return arguments;
}

/// A window program has no console: --help and --version go to the standard output it was
/// given (a pipe, a file, the console of the one that started it), else into a message box.
void Print(const std::string& text) {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out == nullptr || out == INVALID_HANDLE_VALUE) {
        if (AttachConsole(ATTACH_PARENT_PROCESS)) {
            out = GetStdHandle(STD_OUTPUT_HANDLE);
        }
    }
    DWORD written = 0;
    if (out != nullptr && out != INVALID_HANDLE_VALUE &&
        WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr)) {
        return;
    }
    MessageBoxW(nullptr, WideFromUtf8(text).c_str(), WideFromUtf8(kProgramTitle).c_str(),
                MB_OK | MB_ICONINFORMATION);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    CSingleInstance instance;
    CStartupCallbacks callbacks;
    callbacks.fnPrint = Print;
    callbacks.fnRaiseRunningCopy = [] { RaiseRunningWindow(); };
    callbacks.fnWarn = [](const std::string& text) {
        OutputDebugStringW(WideFromUtf8(std::string(kProgramTitle) + ": " + text + "\n").c_str());
    };
    callbacks.fnShowMessage = [](const std::string& text) {
        MessageBoxW(nullptr, WideFromUtf8(text).c_str(), WideFromUtf8(kProgramTitle).c_str(),
                    MB_OK | MB_ICONERROR);
    };
    callbacks.fnRunWindow = [] {
        CMainDialogWin32 window(CDialogEnvironment::Default());
        window.Run();
    };
    return RunStartup(Arguments(), instance, callbacks);
}
