#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cwctype>
#include <string>

#include "app/win32/DeviceNameWin32.h"
#include "cli/ToolPlatform.h"

const char* const kWriteStopHelp =
    "Ctrl-C, Ctrl-Break and closing the console ask the write to stop before its next frame\n"
    "and release the port (exit status 12), also before the port is touched (while the\n"
    "image is read); a closing console ends the tool once the result is reported and\n"
    "recorded. Requests within 1 s are one request; a Ctrl-C or Ctrl-Break after that ends\n"
    "at once, the write unfinished: the log's last lines and the run's record (result 130)\n"
    "are still written, then the tool ends as a Ctrl-C ends a program. A log line that\n"
    "cannot be written (a closed pipe, a full disk) is left out: the write goes on\n"
    "regardless.\n";

const char* const kPortPermissionFix =
    "close any program that may hold the port (a serial terminal, the window, another "
    "corvanel), or ask an administrator for access to it";

const char* const kRegisterStopHelp =
    "Ctrl-C, Ctrl-Break and closing the console stop the registration at its next step:\n"
    "nothing more is sent, except that a version write already sent is still followed by\n"
    "the reset; the log says it was cancelled and the run is recorded. A version the\n"
    "controller has confirmed is registered: the run ends as such (0).\n";

void IgnoreBrokenPipe() {
    // Nothing to do: a write to a pipe whose reader has gone fails with an error here.
}

bool IsTerminal(std::FILE* stream) {
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) &&
           (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

bool TerminalSize(std::FILE* stream, int& columns, int& lines) {
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (handle == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(handle, &info)) {
        return false;
    }
    // The window, not the buffer: the buffer is as tall as its scroll-back.
    columns = info.srWindow.Right - info.srWindow.Left + 1;
    lines = info.srWindow.Bottom - info.srWindow.Top + 1;
    return columns > 0 && lines > 0;
}

bool IsOperatorConsole() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) &&
           GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode);
}

bool TakeStandardInputAsBytes() {
    return _setmode(_fileno(stdin), _O_BINARY) != -1;
}

int StandardInputError() {
    const int fd = _fileno(stdin);
    // -2: a program without a console started with no standard input.
    const intptr_t handle = fd < 0 ? -1 : _get_osfhandle(fd);
    return handle == -1 || handle == -2 ? EBADF : 0;
}

namespace {

/// True for a named pipe's path: "\\.\pipe\NAME" (either slash).
bool NamesAPipe(const std::wstring& path) {
    if (path.size() < 9) {
        return false;
    }
    std::wstring start = path.substr(0, 9);
    for (wchar_t& c : start) {
        c = c == L'/' ? L'\\' : static_cast<wchar_t>(std::towlower(c));
    }
    return start == L"\\\\.\\pipe\\";
}

}  // namespace

EInputKind InputKindOf(const std::filesystem::path& path) {
    const std::wstring& name = path.native();
    if (NamesAPipe(name)) {
        return EInputKind::Stream;
    }
    // Never opened to find out: opening a device can act on it (a serial line raises DTR).
    if (NamesADevice(name)) {
        return EInputKind::CharDevice;
    }
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? EInputKind::Missing
                                                                              : EInputKind::File;
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? EInputKind::Folder : EInputKind::File;
}

std::FILE* OpenInputStream(const std::filesystem::path& path) {
    return _wfopen(path.c_str(), L"rb");
}

std::int64_t ReadAvailable(std::FILE* in, void* buffer, std::size_t size,
                           std::chrono::milliseconds wait) {
    const int fd = _fileno(in);
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    // A pipe or a console read cannot be broken off by the console's control thread: it is
    // begun only once there is something to read, so that a stop request is seen meanwhile.
    switch (GetFileType(handle)) {
        case FILE_TYPE_PIPE: {
            DWORD waiting = 0;
            if (PeekNamedPipe(handle, nullptr, 0, nullptr, &waiting, nullptr) && waiting == 0) {
                Sleep(static_cast<DWORD>(std::min<long long>(wait.count(), 20)));
                return kNoInputYet;
            }
            break;  // bytes waiting, or the pipe's end: the read says which
        }
        case FILE_TYPE_CHAR:
            if (WaitForSingleObject(handle, static_cast<DWORD>(wait.count())) == WAIT_TIMEOUT) {
                return kNoInputYet;
            }
            break;
        default:
            break;
    }
    const int count =
        _read(fd, buffer, static_cast<unsigned>(std::min<std::size_t>(size, INT_MAX)));
    return count;
}
