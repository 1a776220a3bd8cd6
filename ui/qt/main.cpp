// CorvanelGUI: the operator window.
#include <QApplication>
#include <QMessageBox>

#include "ui/qt/MainWindowView.h"
#include "ui/qt/WindowFont.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("CorvanelGUI"));
    QApplication::setFont(ChooseWindowFont());
    CMainWindowView window(CDialogEnvironment::Default());
    if (!window.Open()) {
        return 0;
    }
    window.exec();
    return 0;
}
