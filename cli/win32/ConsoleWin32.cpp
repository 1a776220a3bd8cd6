#include <windows.h>

#include <atomic>

#include "cli/win32/ConsoleWin32.h"

namespace {

struct CSavedMode {
    HANDLE hConsole = nullptr;
    DWORD dwMode = 0;
};

std::atomic<bool> g_bTaken{false};
UINT g_nSavedOutputCodePage = 0;
CSavedMode g_savedModes[2];

bool ConsoleMode(HANDLE handle, DWORD& mode) {
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

}  // namespace

void TakeConsoleForUtf8() {
    const HANDLE handles[] = {GetStdHandle(STD_OUTPUT_HANDLE), GetStdHandle(STD_ERROR_HANDLE)};
    bool anyConsole = false;
    for (std::size_t i = 0; i < 2; ++i) {
        DWORD mode = 0;
        if (!ConsoleMode(handles[i], mode)) {
            continue;
        }
        anyConsole = true;
        g_savedModes[i] = {handles[i], mode};
        // The progress bar clears its line with "ESC [ K"; a console that refuses the
        // sequences gets no bar (IsTerminal asks for this mode).
        SetConsoleMode(handles[i],
                       mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    }
    if (!anyConsole) {
        return;
    }
    // The log's Japanese lines are UTF-8 from end to end: the console decodes them as such,
    // whatever its code page was (932 on a Japanese system).
    g_nSavedOutputCodePage = GetConsoleOutputCP();
    SetConsoleOutputCP(CP_UTF8);
    g_bTaken.store(true);
}

void GiveConsoleBack() {
    if (!g_bTaken.exchange(false)) {
        return;
    }
    SetConsoleOutputCP(g_nSavedOutputCodePage);
    for (const CSavedMode& saved : g_savedModes) {
        if (saved.hConsole != nullptr) {
            SetConsoleMode(saved.hConsole, saved.dwMode);
        }
    }
}
