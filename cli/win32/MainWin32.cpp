#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/win32/WideTextWin32.h"
#include "cli/ToolPlatform.h"
#include "cli/win32/ConsoleWin32.h"

namespace {

// The tool ended by the system's default answer to a console event (a Ctrl-C while no run
// takes it): the console is given back first. Never handles the event itself.
BOOL WINAPI GiveConsoleBackAtTheEnd(DWORD) {
    GiveConsoleBack();
    return FALSE;
}

}  // namespace

// The wide entry point (linked with -municode): the C run time splits the command line as
// usual, and every argument, a Japanese file name too, reaches the tool whole as UTF-8 rather
// than through the system's ANSI code page.
int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> arguments;
    arguments.reserve(static_cast<std::size_t>(argc));
    for (int i = 0; i < argc; ++i) {
        arguments.push_back(Utf8FromWide(argv[i]));
    }
    std::vector<char*> pointers;
    for (std::string& argument : arguments) {
        pointers.push_back(argument.data());
    }
    pointers.push_back(nullptr);

    // The output as the bytes the tool writes, as on Linux: UTF-8, lines ended by LF (the
    // console starts a new line at LF too). Text mode would add a CR before every LF.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    TakeConsoleForUtf8();
    SetConsoleCtrlHandler(GiveConsoleBackAtTheEnd, TRUE);
    const int status = ToolMain(argc, pointers.data());
    std::fflush(stdout);
    std::fflush(stderr);
    GiveConsoleBack();
    return status;
}
