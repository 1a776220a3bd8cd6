// The tests' hand inside the real CorvanelGUI. Loaded with LD_PRELOAD, it starts with the
// application object and, told by the environment, reports what the program shows and works
// its controls as an operator does:
//   CORVANEL_DRIVER_REPORT     the file that receives one line per event:
//                              "box TITLE\tTEXT" for each message box (then answered with OK),
//                              "window ..." once the main window shows (its geometry and font),
//                              "pressed" once the update button was pressed,
//                              "log TEXT" with the log pane's text when the window goes;
//                              line breaks inside a text are written as "\n".
//   CORVANEL_DRIVER_WRITE_COM  n: choose the entry ending in "(COMn)" in the first port list
//                              with the keyboard and click the update button.
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFontInfo>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr const char* kCaption = "BrindlecastFV01.033";
constexpr const char* kSeen = "corvanelDriverSeen";

void Report(const QString& line) {
    const char* file = std::getenv("CORVANEL_DRIVER_REPORT");
    if (file == nullptr) {
        return;
    }
    if (std::FILE* out = std::fopen(file, "a")) {
        QString flat = line;
        flat.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
        std::fprintf(out, "%s\n", flat.toUtf8().constData());
        std::fclose(out);
    }
}

QString RectText(const QRect& rect) {
    return QStringLiteral("%1,%2,%3x%4")
        .arg(rect.x())
        .arg(rect.y())
        .arg(rect.width())
        .arg(rect.height());
}

class CProgramDriver : public QObject {
  public:
    CProgramDriver() : QObject(qApp) {
        connect(&m_timer, &QTimer::timeout, this, [this] { Poll(); });
        m_timer.start(20);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Hide && watched == m_pWindow) {
            if (const auto* log = m_pWindow->findChild<QPlainTextEdit*>()) {
                Report(QStringLiteral("log ") + log->toPlainText());
            }
        }
        return false;
    }

  private:
    void Poll() {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (box != nullptr && box->isVisible() && !box->property(kSeen).toBool()) {
                box->setProperty(kSeen, true);
                Report(QStringLiteral("box ") + box->windowTitle() + QLatin1Char('\t') +
                       box->text());
                // Answered from the event loop, after this poll has returned.
                QTimer::singleShot(0, box, [box] { box->button(QMessageBox::Ok)->click(); });
                return;
            }
            auto* dialog = qobject_cast<QDialog*>(widget);
            if (dialog != nullptr && m_pWindow == nullptr && dialog->isVisible() &&
                dialog->windowTitle() == QLatin1String(kCaption)) {
                m_pWindow = dialog;
                m_pWindow->installEventFilter(this);
                const QFontInfo font(dialog->font());
                Report(QStringLiteral("window frame=%1 client=%2 available=%3")
                           .arg(RectText(dialog->frameGeometry()), RectText(dialog->geometry()),
                                RectText(dialog->screen()->availableGeometry())));
                Report(QStringLiteral("font %1 %2").arg(font.pixelSize()).arg(font.family()));
                QTimer::singleShot(0, this, [this] { StartWrite(); });
            }
        }
    }

    void StartWrite() {
        const char* com = std::getenv("CORVANEL_DRIVER_WRITE_COM");
        if (com == nullptr) {
            return;
        }
        QComboBox* ports = m_pWindow->findChildren<QComboBox*>().value(0);
        const int index =
            ports != nullptr
                ? ports->findText(QStringLiteral("(COM%1)").arg(QString::fromUtf8(com)),
                                  Qt::MatchEndsWith)
                : -1;
        if (index < 0) {
            Report(QStringLiteral("no port COM") + QString::fromUtf8(com));
            return;
        }
        ports->setFocus();
        for (int i = ports->currentIndex(); i < index; ++i) {
            QTest::keyClick(ports, Qt::Key_Down);
        }
        for (QPushButton* button : m_pWindow->findChildren<QPushButton*>()) {
            if (button->text().startsWith(QStringLiteral("&ファームウェアアップデート"))) {
                QTest::mouseClick(button, Qt::LeftButton);
                Report(QStringLiteral("pressed"));
                return;
            }
        }
        Report(QStringLiteral("no update button"));
    }

    QTimer m_timer;
    QDialog* m_pWindow = nullptr;
};

void StartDriver() {
    new CProgramDriver;
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(StartDriver)
