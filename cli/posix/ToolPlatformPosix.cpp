#include <signal.h>
#include <unistd.h>

#include "cli/ToolPlatform.h"

const char* const kWriteStopHelp =
    "Ctrl-C, SIGTERM and SIGHUP (the terminal closed) ask the write to stop before its next\n"
    "frame and release the port (exit status 12). Requests within 1 s are one request\n"
    "(timeout -s INT signals the tool and then its group); a Ctrl-C after that ends at once,\n"
    "the write unfinished: the log's last lines and the run's record (result 130) are still\n"
    "written, then the tool ends by SIGINT. A log line that cannot be written (a closed\n"
    "pipe, a full disk) is left out: the write goes on regardless.\n";

const char* const kPortPermissionFix =
    "add yourself to the dialout group (sudo usermod -aG dialout \"$USER\", then log in again) "
    "or install the packaged udev rule (packaging/70-corvanel-stage-controller.rules)";

const char* const kRegisterStopHelp =
    "Ctrl-C, SIGTERM and SIGHUP (the terminal closed) stop the registration at its next\n"
    "step: nothing more is sent, except that a version write already sent is still\n"
    "followed by the reset; the log says it was cancelled and the run is recorded.\n";

void IgnoreBrokenPipe() {
    signal(SIGPIPE, SIG_IGN);
}

bool IsTerminal(std::FILE* stream) {
    return isatty(fileno(stream)) == 1;
}

bool TakeStandardInputAsBytes() {
    return true;  // POSIX streams have no text mode
}
