// Renders the operator window, as it looks after a successful write, into a PNG file: the
// README's picture and a way to look at the layout without a desktop.
//   corvanel-render-window OUT.png [about.png]
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QPixmap>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>

#include "app/StringTable.h"
#include "ui/ControlIds.h"
#include "ui/qt/AboutDlg.h"
#include "ui/qt/MainWindowView.h"
#include "ui/qt/WindowFont.h"
#include "writer/CommandThread.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc < 2) {
        std::fputs("usage: corvanel-render-window OUT.png [ABOUT.png]\n", stderr);
        return 2;
    }
    QApplication::setFont(ChooseWindowFont());
    QTemporaryDir settings;
    auto now = std::chrono::steady_clock::time_point(std::chrono::hours(1));

    CDialogEnvironment environment = CDialogEnvironment::Default();
    environment.pathSettings = QDir(settings.path()).filePath("settings.ini").toStdString();
    environment.fnListPorts = [](std::string*) {
        return std::vector<std::string>{"Stage Controller Usb Cdc Port (COM3)",
                                        "Stage Controller Usb Cdc Port (COM4)"};
    };
    environment.fnNow = [&now] { return now; };
    // The write is shown from its messages; no worker runs.
    environment.fnStartWorker = [](CCommandThread&) { return CStatus(); };

    CMainWindowView window(environment);
    if (!window.Open()) {
        return 1;
    }
    auto* ports = static_cast<QComboBox*>(window.Control(IDC_COM_PORT));
    ports->setCurrentIndex(0);
    window.Dialog().OnSelchangeComPort();
    window.Dialog().OnFirmwareUpdate();
    CCorvanelGUIDlg& dialog = window.Dialog();
    dialog.WindowProc(WM_CMD_INFO, IDS_UPDATE_START, 0);
    dialog.WindowProc(WM_CMD_PROGRESS, 0, 100);
    dialog.WindowProc(WM_CMD_INFO, IDS_UPDATE_SUCCESS, 0);
    now += std::chrono::seconds(38);
    dialog.WindowProc(WM_CMD_END, 0, 0);

    window.show();
    QApplication::processEvents();
    if (!window.grab().save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    if (argc > 2) {
        CAboutDlg about(&window);
        about.show();
        QApplication::processEvents();
        if (!about.grab().save(QString::fromLocal8Bit(argv[2]))) {
            std::fprintf(stderr, "cannot write %s\n", argv[2]);
            return 1;
        }
    }
    return 0;
}
