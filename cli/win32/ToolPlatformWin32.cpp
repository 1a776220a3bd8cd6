#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "cli/ToolPlatform.h"

const char* const kWriteStopHelp =
    "Ctrl-C, Ctrl-Break and closing the console ask the write to stop before its next frame\n"
    "and release the port (exit status 12); a closing console ends the tool once the result\n"
    "is reported and recorded. Requests within 1 s are one request; a Ctrl-C or Ctrl-Break\n"
    "after that ends at once, the write unfinished: the log's last lines and the run's record\n"
    "(result 130) are still written, then the tool ends as a Ctrl-C ends a program. A log\n"
    "line that cannot be written (a closed pipe, a full disk) is left out: the write goes on\n"
    "regardless.\n";

const char* const kPortPermissionFix =
    "close any program that may hold the port (a serial terminal, the window, another "
    "corvanel), or ask an administrator for access to it";

const char* const kRegisterStopHelp =
    "Ctrl-C, Ctrl-Break and closing the console stop the registration at its next step:\n"
    "nothing more is sent, except that a version write already sent is still followed by\n"
    "the reset; the log says it was cancelled and the run is recorded.\n";

void IgnoreBrokenPipe() {
    // Nothing to do: a write to a pipe whose reader has gone fails with an error here.
}

bool IsTerminal(std::FILE* stream) {
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) &&
           (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

bool TakeStandardInputAsBytes() {
    return _setmode(_fileno(stdin), _O_BINARY) != -1;
}
