// CorvanelGUI: the operator window. One copy per user; a later copy brings the running one's
// window to the front and exits.
#include <signal.h>

#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/SingleInstance.h"
#include "app/StringTable.h"
#include "ui/Startup.h"
#include "ui/StartupNotices.h"
#include "ui/qt/InstanceChannel.h"
#include "ui/qt/MainWindowView.h"
#include "ui/qt/StopSignalNotifier.h"
#include "ui/qt/WindowFont.h"

namespace {

void ShowMessage(QMessageBox::Icon icon, const std::string& text) {
    QMessageBox box(icon, QApplication::applicationName(), QString::fromUtf8(ToLocalLineEnds(text)),
                    QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

}  // namespace

int main(int argc, char** argv) {
    // Under a file-size limit the image's private copy fails cleanly (an open error reported in
    // the log) instead of the window being killed.
    signal(SIGXFSZ, SIG_IGN);

    std::unique_ptr<QApplication> application;
    CSingleInstance instance;
    CStartupCallbacks callbacks;
    callbacks.fnPrint = [](const std::string& text) { std::fputs(text.c_str(), stdout); };
    callbacks.fnStartToolkit = [&] {
        // The toolkit takes its own options (-platform, -style, ...) out of argv here.
        application = std::make_unique<QApplication>(argc, argv);
        QApplication::setApplicationName(QString::fromUtf8(kProgramTitle));
        // The desktop entry's name without ".desktop": it ties the window to its entry and icon.
        QApplication::setDesktopFileName(QStringLiteral(CORVANEL_APP_ID));
        QApplication::setFont(ChooseWindowFont());
        return std::vector<std::string>(argv + 1, argv + argc);
    };
    callbacks.fnRaiseRunningCopy = [&instance] { AskRunningCopyToRaise(instance.SocketPath()); };
    callbacks.fnWarn = [](const std::string& text) {
        std::fprintf(stderr, "CorvanelGUI: %s\n", text.c_str());
    };
    callbacks.fnBeforeCheck = [] {
        if (!HasJapaneseFont()) {
            // Said before anything Japanese shows; the window opens after it all the same.
            const std::string notice = MissingJapaneseFontNotice();
            std::fprintf(stderr, "CorvanelGUI: %s\n", notice.c_str());
            ShowMessage(QMessageBox::Warning, notice);
        }
    };
    callbacks.fnShowMessage = [](const std::string& text) {
        ShowMessage(QMessageBox::Critical, text);
    };
    callbacks.fnRunWindow = [&instance] {
        CMainWindowView window(CDialogEnvironment::Default());
        if (!window.Open()) {
            return;
        }
        // A kill, the session's end or Ctrl-C in the starting terminal: a running write stops
        // before its next frame and is logged and recorded before the program ends.
        CStopSignalNotifier stopSignals([&window] { window.RequestQuit(); });
        if (!stopSignals.IsActive()) {
            std::fputs("CorvanelGUI: cannot catch stop signals; a kill ends a write at once\n",
                       stderr);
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
    };
    return RunStartup(std::vector<std::string>(argv + 1, argv + argc), instance, callbacks);
}
