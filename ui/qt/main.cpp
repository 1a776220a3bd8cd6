// CorvanelGUI: the operator window. One copy per user; a later copy brings the running one's
// window to the front and exits.
#include <signal.h>

#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/SingleInstance.h"
#include "app/StringTable.h"
#include "app/Version.h"
#include "ui/StartupNotices.h"
#include "ui/qt/InstanceChannel.h"
#include "ui/qt/MainWindowView.h"
#include "ui/qt/StopSignalNotifier.h"
#include "ui/qt/WindowFont.h"

namespace {

void ShowStartupMessage(unsigned id) {
    QMessageBox box(QMessageBox::Critical, QApplication::applicationName(),
                    QString::fromUtf8(ToLocalLineEnds(LoadText(id))), QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

constexpr const char* kUsage =
    "Usage: CorvanelGUI [/M chip|address] [/S HEX] [/C N] [FILE]\n"
    "       CorvanelGUI --help | --version\n"
    "The operator window of the stage controller's firmware update. It writes\n"
    "BrindlecastFV01.033.fwu from the folder it was started in (or a file dropped onto the\n"
    "window) into the controller in update mode, then registers the firmware version in\n"
    "normal mode, in six steps shown in the window.\n"
    "\n"
    "/M, /S, /C (or -M, -S, -C) and FILE are checked at start: a bad one is reported in a\n"
    "message box and the program ends; valid ones change nothing in the window.\n"
    "Only one copy runs per user: a second start brings the open window to the front.\n"
    "\n"
    "  --help     show this text\n"
    "  --version  show the program's version and the firmware version it installs\n";

}  // namespace

int main(int argc, char** argv) {
    // Answered before anything else: they need no display, and neither the one-copy rule nor
    // the check of the command line (which would take them for file names) applies to them.
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::fputs(VersionText("CorvanelGUI").c_str(), stdout);
        return 0;
    }
    if (argc > 1 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(kUsage, stdout);
        return 0;
    }

    // Under a file-size limit the image's private copy fails cleanly (an open error reported in
    // the log) instead of the window being killed.
    signal(SIGXFSZ, SIG_IGN);
    // The toolkit takes its own options (-platform, -style, ...) out of argv here.
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("CorvanelGUI"));
    // The desktop entry's name without ".desktop": it ties the window to its entry and icon.
    QApplication::setDesktopFileName(QStringLiteral(CORVANEL_APP_ID));

    CSingleInstance instance;
    std::string error;
    switch (instance.TryAcquire(&error)) {
        case CSingleInstance::EResult::HeldElsewhere:
            AskRunningCopyToRaise(instance.SocketPath());
            return 0;
        case CSingleInstance::EResult::Unavailable:
            std::fprintf(stderr, "CorvanelGUI: %s; starting without the one-copy check\n",
                         error.c_str());
            break;
        case CSingleInstance::EResult::Acquired:
            break;
    }

    QApplication::setFont(ChooseWindowFont());
    if (!HasJapaneseFont()) {
        // Said before anything Japanese shows; the window opens after it all the same.
        const std::string notice = MissingJapaneseFontNotice();
        std::fprintf(stderr, "CorvanelGUI: %s\n", notice.c_str());
        QMessageBox box(QMessageBox::Warning, QApplication::applicationName(),
                        QString::fromUtf8(notice), QMessageBox::Ok);
        box.setTextFormat(Qt::PlainText);
        box.exec();
    }

    // Checked, then without effect: the options only decide whether the program starts.
    const CCommandLineInfo info = CheckCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (info.nResult != 0) {
        ShowStartupMessage(info.nMessageId);
        return info.nResult;
    }

    CMainWindowView window(CDialogEnvironment::Default());
    if (!window.Open()) {
        return 0;
    }
    // A kill, the session's end or Ctrl-C in the starting terminal: a running write stops
    // before its next frame and is logged and recorded before the program ends.
    CStopSignalNotifier stopSignals([&window] { window.RequestQuit(); });
    if (!stopSignals.IsActive()) {
        std::fputs("CorvanelGUI: cannot catch stop signals; a kill ends a write at once\n", stderr);
    }
    CInstanceServer server;
    if (instance.IsHeld() &&
        !server.Listen(instance.SocketPath(), [&window] { window.RaiseWindow(); })) {
        std::fprintf(stderr,
                     "CorvanelGUI: cannot listen on %s; a second copy cannot raise "
                     "this window\n",
                     instance.SocketPath().c_str());
    }
    window.exec();
    return 0;
}
