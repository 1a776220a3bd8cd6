// CorvanelGUI: the operator window. One copy per user; a later copy brings the running one's
// window to the front and exits.
#include <signal.h>

#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/SingleInstance.h"
#include "app/StringTable.h"
#include "ui/qt/InstanceChannel.h"
#include "ui/qt/MainWindowView.h"
#include "ui/qt/WindowFont.h"

namespace {

void ShowStartupMessage(unsigned id) {
    QMessageBox box(QMessageBox::Critical, QApplication::applicationName(),
                    QString::fromUtf8(ToLocalLineEnds(LoadText(id))), QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

}  // namespace

int main(int argc, char** argv) {
    // Under a file-size limit the image's private copy fails cleanly (an open error reported in
    // the log) instead of the window being killed.
    signal(SIGXFSZ, SIG_IGN);
    // The toolkit takes its own options (-platform, -style, ...) out of argv here.
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("CorvanelGUI"));
    QApplication::setDesktopFileName(QStringLiteral("CorvanelGUI"));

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

    if (!HasJapaneseFont()) {
        std::fputs("CorvanelGUI: no installed font covers Japanese text; install fonts-noto-cjk\n",
                   stderr);
    }
    QApplication::setFont(ChooseWindowFont());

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
