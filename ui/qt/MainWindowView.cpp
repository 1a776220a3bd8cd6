#include "ui/qt/MainWindowView.h"

#include <QCloseEvent>
#include <QCursor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QFile>
#include <QFontInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSessionManager>
#include <QStyleHints>
#include <QTimer>
#include <QUrl>
#include <QWindow>
#include <cstdio>

#include "app/StringTable.h"
#include "ui/ControlIds.h"
#include "ui/DialogTemplate.h"
#include "ui/Startup.h"
#include "ui/WindowPlacement.h"
#include "ui/qt/AboutDlg.h"
#include "ui/qt/PortComboBox.h"
#include "ui/qt/TemplateBuilder.h"
#include "ui/qt/WindowFont.h"

namespace {

QString FromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Local file URLs of a drop, in their order, as the file system's bytes.
std::vector<std::string> DroppedFiles(const QMimeData* data) {
    std::vector<std::string> paths;
    if (data == nullptr || !data->hasUrls()) {
        return paths;
    }
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile()) {
            paths.push_back(QFile::encodeName(url.toLocalFile()).toStdString());
        }
    }
    return paths;
}

}  // namespace

CMainWindowView::CMainWindowView(CDialogEnvironment environment, QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      m_pDialog(std::make_unique<CCorvanelGUIDlg>(*this, std::move(environment))) {
    setFont(ChooseWindowFont());
    setAttribute(Qt::WA_WindowPropagation);  // menus and boxes take the window's font too
    QIcon icon;
    for (const char* size : {"16", "32", "48", "256"}) {
        icon.addFile(QStringLiteral(":/res/icon-%1.png").arg(QLatin1String(size)));
    }
    setWindowIcon(icon);
    setAcceptDrops(true);
    BuildWindow();
    Connect();
    // Direct: the session manager goes on when the handler returns.
    connect(
        qApp, &QGuiApplication::commitDataRequest, this,
        [this](QSessionManager&) { EndForSession(); }, Qt::DirectConnection);
}

CMainWindowView::~CMainWindowView() {
    // The logic goes first: it may still wait for a worker that posts to this window.
    m_pDialog.reset();
}

void CMainWindowView::BuildWindow() {
    m_pMenuBar = new QMenuBar(this);
    m_pMenuBar->setNativeMenuBar(false);
    const CMenuTemplate& menu = MainMenuTemplate();
    QMenu* help = m_pMenuBar->addMenu(QString::fromUtf8(menu.pszPopup));
    m_pVersionInfo = help->addAction(QString::fromUtf8(menu.items.front().pszText));

    const CDialogUnits units = CDialogUnits::ForTemplate(font(), MainWindowTemplate());
    QWidget* previous = nullptr;
    for (const auto& [id, widget] :
         BuildControls(this, MainWindowTemplate(), units, m_pMenuBar->sizeHint().height())) {
        m_controls[id] = widget;
        m_templateWidgets.push_back(widget);
        widget->setAccessibleDescription(QString());
        if (widget->focusPolicy() & Qt::TabFocus) {
            if (previous != nullptr) {
                setTabOrder(previous, widget);
            }
            previous = widget;
        }
    }
    // A screen reader names each port list by its "接続先：" label.
    for (const CLabelTemplate& label : MainWindowTemplate().labels) {
        static_cast<QLabel*>(Control(label.nLabel))->setBuddy(Control(label.nControl));
    }
    LayOut();
    Control(IDC_COM_PORT)->setFocus();
}

void CMainWindowView::LayOut() {
    const int top = m_pMenuBar->sizeHint().height();
    const CDialogUnits units = CDialogUnits::ForTemplate(font(), MainWindowTemplate());
    PlaceControls(m_templateWidgets, MainWindowTemplate(), units, top);
    const QSize client = TemplateSize(MainWindowTemplate(), units);
    m_pMenuBar->setGeometry(0, 0, client.width(), top);
    setFixedSize(client.width(), client.height() + top);
}

void CMainWindowView::FitToScreen() {
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    if (screen == nullptr) {
        return;
    }
    const QRect area = screen->availableGeometry();
    const QMargins known = windowHandle() != nullptr ? windowHandle()->frameMargins() : QMargins();
    const CFrameMargins frame =
        FrameForFitting({known.left(), known.top(), known.right(), known.bottom()});
    const QFont design = ChooseWindowFont();
    const int designSize = QFontInfo(design).pixelSize();
    const auto fontOfSize = [&design](int size) {
        QFont font = design;
        font.setPixelSize(size);
        return font;
    };
    const int size = FitFontSize(designSize,
                                 [&](int candidate) {
                                     setFont(fontOfSize(candidate));
                                     const int top = m_pMenuBar->sizeHint().height();
                                     const QSize client = TemplateSize(
                                         MainWindowTemplate(),
                                         CDialogUnits::ForTemplate(font(), MainWindowTemplate()));
                                     return CPixelSize{client.width(), client.height() + top};
                                 },
                                 frame, {area.width(), area.height()});
    setFont(size == designSize ? design : fontOfSize(size));
    LayOut();
    const CPixelRect place =
        PlaceWindow({width(), height()}, frame, {area.x(), area.y(), area.width(), area.height()});
    setGeometry(place.x, place.y, place.cx, place.cy);
}

void CMainWindowView::Connect() {
    CCorvanelGUIDlg& dialog = *m_pDialog;
    connect(m_pVersionInfo, &QAction::triggered, this,
            [&dialog] { dialog.OnCommand(ID_VERSION_INFO, ECommandEvent::Clicked); });
    for (const int id : {IDC_FIRMWARE_UPDATE, ID_DIALOG_OK, IDC_VERSION_REGISTRATION}) {
        connect(static_cast<QPushButton*>(Control(id)), &QPushButton::clicked, this,
                [&dialog, id] { dialog.OnCommand(id, ECommandEvent::Clicked); });
    }
    for (const int id : {IDC_COM_PORT, IDC_REGISTRATION_PORT}) {
        auto* list = static_cast<CPortComboBox*>(Control(id));
        list->fnBeforePopup = [&dialog, id] { dialog.OnCommand(id, ECommandEvent::DropDown); };
        // The operator's choice only, as CBN_SELCHANGE: never a selection the dialog made.
        connect(list, &QComboBox::activated, this,
                [&dialog, id] { dialog.OnCommand(id, ECommandEvent::SelChange); });
    }
}

bool CMainWindowView::Open() {
    if (!m_pDialog->OnInitDialog()) {
        return false;
    }
    FitToScreen();
    return true;
}

void CMainWindowView::RaiseWindow() {
    if (isMinimized()) {
        showNormal();
    }
    raise();
    activateWindow();
}

void CMainWindowView::RequestQuit() {
    if (!m_bEnded) {
        m_pDialog->OnQuitRequest();
    }
}

void CMainWindowView::EndForSession() {
    RequestQuit();
    if (m_bEnded) {
        return;
    }
    // Once this returns the session may end the process: wait until the write has stopped and
    // its result is logged and recorded.
    QEventLoop wait;
    m_pSessionWait = &wait;
    wait.exec();
    m_pSessionWait = nullptr;
}

QWidget* CMainWindowView::Control(int id) const {
    const auto found = m_controls.find(id);
    return found != m_controls.end() ? found->second : nullptr;
}

void CMainWindowView::SetCaption(const std::string& text) {
    setWindowTitle(FromUtf8(text));
}

void CMainWindowView::AppendLog(const std::string& text) {
    auto* log = static_cast<QPlainTextEdit*>(Control(IDC_LOG));
    log->moveCursor(QTextCursor::End);
    log->insertPlainText(FromUtf8(ToLocalLineEnds(text)));
    log->moveCursor(QTextCursor::End);
    log->ensureCursorVisible();
}

void CMainWindowView::SetControlText(int id, const std::string& text) {
    if (auto* button = qobject_cast<QPushButton*>(Control(id))) {
        button->setText(FromUtf8(text));
    }
}

void CMainWindowView::EnableControl(int id, bool enable) {
    if (QWidget* control = Control(id)) {
        control->setEnabled(enable);
    }
}

int CMainWindowView::GetFocusedControl() {
    // The window's focus widget, which it keeps while another window is active; a part of a
    // control (the log pane's viewport) counts as the control.
    for (QWidget* widget = focusWidget(); widget != nullptr && widget != this;
         widget = widget->parentWidget()) {
        for (const auto& [id, control] : m_controls) {
            if (control == widget) {
                return id;
            }
        }
    }
    return 0;
}

void CMainWindowView::SetFocusedControl(int id) {
    if (QWidget* control = Control(id)) {
        control->setFocus(Qt::OtherFocusReason);
    }
}

void CMainWindowView::SetProgressRange(int lower, int upper) {
    static_cast<QProgressBar*>(Control(IDC_PROGRESS))->setRange(lower, upper);
}

void CMainWindowView::SetProgress(int position) {
    static_cast<QProgressBar*>(Control(IDC_PROGRESS))->setValue(position);
}

void CMainWindowView::ShowMessageBox(const std::string& text, EMessageIcon icon) {
    QMessageBox box(icon == EMessageIcon::Error ? QMessageBox::Critical : QMessageBox::Warning,
                    QString::fromUtf8(kProgramTitle), FromUtf8(ToLocalLineEnds(text)),
                    QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

std::chrono::milliseconds CMainWindowView::DoubleClickInterval() {
    return std::chrono::milliseconds(QGuiApplication::styleHints()->mouseDoubleClickInterval());
}

void CMainWindowView::SetListEntries(int id, const std::vector<std::string>& entries) {
    auto* combo = qobject_cast<QComboBox*>(Control(id));
    if (combo == nullptr) {
        return;
    }
    const QSignalBlocker quiet(combo);
    combo->clear();
    for (const std::string& entry : entries) {
        combo->addItem(FromUtf8(entry));
    }
    combo->setCurrentIndex(-1);
}

void CMainWindowView::SelectListEntry(int id, int index) {
    if (auto* combo = qobject_cast<QComboBox*>(Control(id))) {
        const QSignalBlocker quiet(combo);
        combo->setCurrentIndex(index);
    }
}

std::string CMainWindowView::GetListText(int id) {
    const auto* combo = qobject_cast<QComboBox*>(Control(id));
    if (combo == nullptr || combo->currentIndex() < 0) {
        return {};
    }
    return combo->currentText().toStdString();
}

void CMainWindowView::EnableSystemClose(bool enable) {
    // The close box stays drawn (changing a shown window's decorations re-creates it on X11);
    // while it is off, closeEvent hands the request to the logic, which holds it off.
    m_bSystemClose = enable;
}

void CMainWindowView::ShowAboutBox() {
    CAboutDlg box(this);
    box.exec();
}

void CMainWindowView::EndDialog(int result) {
    m_bEnded = true;
    // A quit request can come while a box of the window is open: the box goes with the window,
    // or its own loop would keep the program from ending.
    for (QDialog* box : findChildren<QDialog*>()) {
        if (box->isVisible()) {
            box->reject();
        }
    }
    QDialog::done(result);
    if (m_pSessionWait != nullptr) {
        m_pSessionWait->quit();
    }
}

void CMainWindowView::ScheduleCall(std::chrono::milliseconds delay, std::function<void()> call) {
    // Tied to this window: a call still pending when it goes is dropped with it.
    QTimer::singleShot(delay, Qt::PreciseTimer, this, std::move(call));
}

void CMainWindowView::ReportProblem(const std::string& text) {
    std::fprintf(stderr, "CorvanelGUI: %s\n", text.c_str());
}

void CMainWindowView::Post(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    // A queued call: the message is handled on the UI thread, after those posted before it.
    QMetaObject::invokeMethod(
        this, [this, message, wParam, lParam] { m_pDialog->WindowProc(message, wParam, lParam); },
        Qt::QueuedConnection);
}

void CMainWindowView::closeEvent(QCloseEvent* event) {
    if (!m_bEnded) {
        m_pDialog->OnClose();
    }
    if (m_bEnded) {
        event->accept();
    } else {
        event->ignore();
    }
}

void CMainWindowView::reject() {
    m_pDialog->OnCommand(ID_DIALOG_CANCEL, ECommandEvent::Clicked);
}

void CMainWindowView::dragEnterEvent(QDragEnterEvent* event) {
    if (!DroppedFiles(event->mimeData()).empty()) {
        event->acceptProposedAction();
    }
}

void CMainWindowView::dropEvent(QDropEvent* event) {
    const std::vector<std::string> paths = DroppedFiles(event->mimeData());
    if (!paths.empty()) {
        m_pDialog->OnDropFiles(paths);
        event->acceptProposedAction();
    }
}
