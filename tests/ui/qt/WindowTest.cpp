// The Qt window's wiring, offscreen: clicks, keys, drops and the worker's messages reach the
// dialog logic, and a whole write runs from a click through the simulator to the result.
#include <gtest/gtest.h>

#include <ostream>

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyleHints>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <memory>

#include "app/Settings.h"
#include "serial/ComRegistry.h"
#include "sim/SimPorts.h"
#include "sim/Simulator.h"
#include "tests/sim/TestSim.h"
#include "tests/support/TestSupport.h"
#include "ui/ControlIds.h"
#include "ui/qt/MainWindowView.h"

namespace {

using namespace std::chrono_literals;
using corvanel::test::CTempDir;

constexpr std::uint32_t kWindowStart = 0xFFF80000u;

// 40 records of 16 bytes at the start of the write window; byte b of record i is i + b.
std::string SmallImage() {
    std::string text = ":02000004FFF803\n";
    for (unsigned i = 0; i < 40; ++i) {
        unsigned sum = 0x10 + (i * 16 >> 8) + (i * 16 & 0xFF);
        char line[64];
        std::snprintf(line, sizeof line, ":10%04X00", i * 16);
        std::string record = line;
        for (unsigned b = 0; b < 16; ++b) {
            std::snprintf(line, sizeof line, "%02X", (i + b) & 0xFF);
            record += line;
            sum += (i + b) & 0xFF;
        }
        std::snprintf(line, sizeof line, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
        text += record + line;
    }
    return text + ":00000001FF\n";
}

std::vector<std::uint8_t> SmallImageBytes() {
    std::vector<std::uint8_t> bytes;
    for (unsigned i = 0; i < 40; ++i) {
        for (unsigned b = 0; b < 16; ++b) {
            bytes.push_back(static_cast<std::uint8_t>((i + b) & 0xFF));
        }
    }
    return bytes;
}

class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::remove_all(CComRegistry::DefaultPath().parent_path());
        m_env = CDialogEnvironment::Default();
        m_env.pathSettings = m_dir.Path() / kSettingsFileName;
        m_env.fnCurrentDirectory = [this] { return m_dir.Path().string(); };
    }

    void StartSim(const std::string& link = "ideal", ESimMode mode = ESimMode::Update,
                  const std::vector<std::string>& faults = {}) {
        m_pSim =
            corvanel::test::StartTestSim({mode, link, faults, m_dir.Path() / "ports", &m_registry});
        ASSERT_NE(m_pSim, nullptr);
    }

    CMainWindowView& OpenWindow() {
        m_pWindow = std::make_unique<CMainWindowView>(m_env);
        EXPECT_TRUE(m_pWindow->Open());
        m_pWindow->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_pWindow.get()));
        return *m_pWindow;
    }

    QComboBox* Combo(int id) { return static_cast<QComboBox*>(m_pWindow->Control(id)); }
    QPushButton* Button(int id) { return static_cast<QPushButton*>(m_pWindow->Control(id)); }
    QString Log() {
        return static_cast<QPlainTextEdit*>(m_pWindow->Control(IDC_LOG))->toPlainText();
    }

    /// Drops `paths` onto the window as a file manager does.
    void Drop(const QStringList& paths) {
        auto* data = new QMimeData;
        QList<QUrl> urls;
        for (const QString& path : paths) {
            urls.append(QUrl::fromLocalFile(path));
        }
        data->setUrls(urls);
        const QPoint at = m_pWindow->Control(IDC_LOG)->geometry().center();
        QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(m_pWindow.get(), &enter);
        ASSERT_TRUE(enter.isAccepted());
        QDropEvent drop(QPointF(at), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(m_pWindow.get(), &drop);
        delete data;
    }

    /// Chooses the entry that ends with "(COMn)" in list `id` with the keyboard.
    void ChoosePort(int id, int n) {
        QComboBox* combo = Combo(id);
        const int index = combo->findText(QStringLiteral("(COM%1)").arg(n), Qt::MatchEndsWith);
        ASSERT_GE(index, 0);
        combo->setFocus();
        for (int i = combo->currentIndex(); i < index; ++i) {
            QTest::keyClick(combo, Qt::Key_Down);
        }
        ASSERT_EQ(combo->currentIndex(), index);
    }

    bool WaitForEnd() {
        return QTest::qWaitFor([this] { return Log().contains(QStringLiteral("【書込時間")); },
                               60000);
    }

    CTempDir m_dir;
    CSimComRegistry m_registry{CComRegistry::DefaultPath()};
    std::unique_ptr<CSimulator> m_pSim;
    CDialogEnvironment m_env;
    std::unique_ptr<CMainWindowView> m_pWindow;
};

TEST_F(WindowTest, WholeWriteFromAClickThroughTheSimulator) {
    StartSim();
    const std::filesystem::path image = m_dir.Write("dropped.fwu", SmallImage());
    CMainWindowView& window = OpenWindow();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("BrindlecastFV01.033"));
    Drop({QString::fromStdString(image.string())});
    const int com = m_pSim->ComNumber(ESimMode::Update);
    ChoosePort(IDC_COM_PORT, com);
    EXPECT_EQ(ReadComPort(m_env.pathSettings), com);  // saved at the choice

    QTest::mouseClick(Button(IDC_FIRMWARE_UPDATE), Qt::LeftButton);
    EXPECT_EQ(Button(IDC_FIRMWARE_UPDATE)->text(), QStringLiteral("&キャンセル"));
    EXPECT_FALSE(Button(IDOK)->isEnabled());
    EXPECT_FALSE(window.IsSystemCloseEnabled());
    ASSERT_TRUE(WaitForEnd()) << Log().toStdString();

    EXPECT_TRUE(
        Log().startsWith(QStringLiteral("アップデートを開始します。 \nアップデート中... "
                                        "\n正常に終了しました。 \n【書込時間 : 0分")))
        << Log().toStdString();
    EXPECT_TRUE(Log().endsWith(QStringLiteral("秒】\n")));
    EXPECT_EQ(static_cast<QProgressBar*>(window.Control(IDC_PROGRESS))->value(), 100);
    EXPECT_EQ(Button(IDC_FIRMWARE_UPDATE)->text(), QStringLiteral("&ファームウェアアップデート"));
    EXPECT_TRUE(Button(IDOK)->isEnabled());
    EXPECT_TRUE(Combo(IDC_COM_PORT)->isEnabled());
    EXPECT_TRUE(window.IsSystemCloseEnabled());
    EXPECT_FALSE(window.Dialog().IsBusy());
    EXPECT_EQ(m_pSim->ReadFlash(kWindowStart, kWindowStart + 639), SmallImageBytes());
}

TEST_F(WindowTest, SecondPressCancelsAndEscapeIsHeldOffMeanwhile) {
    StartSim("uart:9600");  // slow enough to press again in the middle
    m_dir.Write(kFirmwareFileName, SmallImage());
    CMainWindowView& window = OpenWindow();
    ChoosePort(IDC_COM_PORT, m_pSim->ComNumber(ESimMode::Update));
    QTest::mouseClick(Button(IDC_FIRMWARE_UPDATE), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return static_cast<QProgressBar*>(window.Control(IDC_PROGRESS))->value() > 0; },
        30000));

    QTest::keyClick(&window, Qt::Key_Escape);
    window.close();  // the window manager's close
    EXPECT_TRUE(window.isVisible());

    // A press of its own, not the second half of a double-click.
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval());
    QTest::mouseClick(Button(IDC_FIRMWARE_UPDATE), Qt::LeftButton);
    ASSERT_TRUE(WaitForEnd()) << Log().toStdString();
    EXPECT_TRUE(Log().contains(QStringLiteral("キャンセルしました。\n【書込時間 : ")))
        << Log().toStdString();
    EXPECT_FALSE(Log().contains(QStringLiteral("正常に終了しました。")));
    EXPECT_TRUE(window.isVisible());

    QTest::keyClick(&window, Qt::Key_Escape);  // idle again: Escape ends the window
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.result(), IDCANCEL);
}

enum class EDoublePress { MouseDoubleClick, TwoSpaces, TwoReturns };

const char* Name(EDoublePress press) {
    return press == EDoublePress::MouseDoubleClick ? "MouseDoubleClick"
           : press == EDoublePress::TwoSpaces      ? "TwoSpaces"
                                                   : "TwoReturns";
}

void PrintTo(EDoublePress press, std::ostream* os) {
    *os << Name(press);
}

class WindowDoublePressTest : public WindowTest,
                              public ::testing::WithParamInterface<EDoublePress> {};

// A double-click on the update button (or a key pressed twice as quickly) is one press: the
// write it starts runs to its end instead of being cancelled by the second half.
TEST_P(WindowDoublePressTest, StartsTheWriteAndDoesNotCancelIt) {
    StartSim("ideal", ESimMode::Update, {"data#3:delay=300ms"});
    m_dir.Write(kFirmwareFileName, SmallImage());
    OpenWindow();
    ChoosePort(IDC_COM_PORT, m_pSim->ComNumber(ESimMode::Update));
    QPushButton* button = Button(IDC_FIRMWARE_UPDATE);
    switch (GetParam()) {
        case EDoublePress::MouseDoubleClick:
            // Through the window system, as the desktop delivers it: press, release, press (the
            // toolkit adds its double-click event), release.
            QTest::mouseDClick(m_pWindow->windowHandle(), Qt::LeftButton, {},
                               button->mapTo(m_pWindow.get(), button->rect().center()));
            break;
        case EDoublePress::TwoSpaces:
        case EDoublePress::TwoReturns: {
            const Qt::Key key =
                GetParam() == EDoublePress::TwoSpaces ? Qt::Key_Space : Qt::Key_Return;
            button->setFocus();
            QTest::keyClick(button, key);
            QTest::keyClick(button, key);
            break;
        }
    }
    ASSERT_TRUE(WaitForEnd()) << Log().toStdString();
    EXPECT_TRUE(Log().contains(QStringLiteral("正常に終了しました。"))) << Log().toStdString();
    EXPECT_FALSE(Log().contains(QStringLiteral("キャンセルしました。")));
    EXPECT_EQ(m_pSim->ReadFlash(kWindowStart, kWindowStart + 639), SmallImageBytes());
}

INSTANTIATE_TEST_SUITE_P(Presses, WindowDoublePressTest,
                         ::testing::Values(EDoublePress::MouseDoubleClick, EDoublePress::TwoSpaces,
                                           EDoublePress::TwoReturns),
                         [](const ::testing::TestParamInfo<EDoublePress>& param) {
                             return std::string(Name(param.param));
                         });

TEST_F(WindowTest, PortListRefillsBeforeItOpens) {
    int listings = 0;
    bool popupShownAtListing = true;
    CMainWindowView* window = nullptr;
    m_env.fnListPorts = [&](std::string*) {
        ++listings;
        popupShownAtListing =
            window != nullptr &&
            static_cast<QComboBox*>(window->Control(IDC_REGISTRATION_PORT))->view()->isVisible();
        return std::vector<std::string>{"Port B (COM2)",
                                        "Port A (COM" + std::to_string(listings) + ")"};
    };
    window = &OpenWindow();
    ASSERT_EQ(listings, 3);  // the three targets at opening
    QComboBox* combo = Combo(IDC_REGISTRATION_PORT);
    combo->showPopup();
    EXPECT_EQ(listings, 4);
    EXPECT_FALSE(popupShownAtListing);
    EXPECT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->itemText(0), QStringLiteral("Port A (COM4)"));  // sorted
    EXPECT_EQ(combo->currentIndex(), -1);
    combo->hidePopup();
}

TEST_F(WindowTest, FocusStartsInTheFirstListAndTabFollowsTheTemplate) {
    CMainWindowView& window = OpenWindow();
    QApplication::setActiveWindow(&window);
    EXPECT_EQ(QApplication::focusWidget(), window.Control(IDC_COM_PORT));
    const int order[] = {IDC_FIRMWARE_UPDATE, IDOK, IDC_VERSION_REGISTRATION, IDC_REGISTRATION_PORT,
                         IDC_COM_PORT};
    for (int id : order) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), window.Control(id)) << "expected control " << id;
    }
    EXPECT_TRUE(Button(IDOK)->isDefault());
}

TEST_F(WindowTest, EveryControlTellsAssistiveTechnologyItsText) {
    CMainWindowView& window = OpenWindow();
    auto name = [](QWidget* widget) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
        return accessible != nullptr ? accessible->text(QAccessible::Name) : QString();
    };
    EXPECT_EQ(name(Combo(IDC_COM_PORT)), QStringLiteral("接続先："));
    EXPECT_EQ(name(Combo(IDC_REGISTRATION_PORT)), QStringLiteral("接続先："));
    EXPECT_EQ(name(Button(IDC_FIRMWARE_UPDATE)),
              QStringLiteral("ファームウェアアップデートボタン"));
    EXPECT_EQ(name(Button(IDOK)), QStringLiteral("アプリケーション終了ボタン"));
    EXPECT_EQ(name(Button(IDC_VERSION_REGISTRATION)), QStringLiteral("バージョン登録変更ボタン"));
    EXPECT_EQ(name(window.Control(1053)),
              QStringLiteral("■ステップ1　　ファームウェアアップデートモード移行"));
}

TEST_F(WindowTest, AboutBoxFromTheHelpMenuEndsWithEscape) {
    CMainWindowView& window = OpenWindow();
    QString caption;
    QString okText;
    bool okIsDefault = false;
    QTimer::singleShot(0, [&] {
        QWidget* box = QApplication::activeModalWidget();
        ASSERT_NE(box, nullptr);
        caption = box->windowTitle();
        for (QPushButton* button : box->findChildren<QPushButton*>()) {
            okText = button->text();
            okIsDefault = button->isDefault();
        }
        QTest::keyClick(box, Qt::Key_Escape);
    });
    ASSERT_TRUE(window.VersionInfoAction()->isEnabled());
    window.VersionInfoAction()->trigger();  // returns when the box has closed
    EXPECT_EQ(caption, QStringLiteral("バージョン情報"));
    EXPECT_EQ(okText, QStringLiteral("OK"));
    EXPECT_TRUE(okIsDefault);
    EXPECT_TRUE(window.isVisible());
}

TEST_F(WindowTest, ANoEntryPressShowsTheMessageBox) {
    CMainWindowView& window = OpenWindow();
    QString text;
    QTimer::singleShot(0, [&] {
        QWidget* box = QApplication::activeModalWidget();
        ASSERT_NE(box, nullptr);
        text = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))->text();
        QTest::keyClick(box, Qt::Key_Return);
    });
    QTest::mouseClick(Button(IDC_FIRMWARE_UPDATE), Qt::LeftButton);
    EXPECT_EQ(text, QStringLiteral("接続先が設定されていません。"));
    EXPECT_EQ(Log(), QString());
    EXPECT_TRUE(window.isVisible());
}

struct CRegistrationCase {
    const char* name;
    std::vector<std::string> faults;
    const char* lastLine;
    friend void PrintTo(const CRegistrationCase& c, std::ostream* os) { *os << c.name; }
};

class WindowRegistrationTest : public WindowTest,
                               public ::testing::WithParamInterface<CRegistrationCase> {};

// The run waits for the controller on timers: the window keeps serving its event loop, and the
// controls it took come back however the run ends.
TEST_P(WindowRegistrationTest, EventLoopTurnsAndControlsComeBack) {
    StartSim("ideal", ESimMode::Normal, GetParam().faults);
    CMainWindowView& window = OpenWindow();
    ChoosePort(IDC_REGISTRATION_PORT, m_pSim->ComNumber(ESimMode::Normal));
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(10);

    QTest::mouseClick(Button(IDC_VERSION_REGISTRATION), Qt::LeftButton);
    EXPECT_FALSE(Button(IDC_VERSION_REGISTRATION)->isEnabled());
    EXPECT_FALSE(Combo(IDC_COM_PORT)->isEnabled());
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_TRUE(window.isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.Dialog().IsBusy(); }, 30000));
    EXPECT_GT(ticks, 10);  // 200 ms of waiting at least, served all along
    for (int id : {IDC_COM_PORT, IDC_FIRMWARE_UPDATE, IDC_REGISTRATION_PORT,
                   IDC_VERSION_REGISTRATION, IDOK}) {
        EXPECT_TRUE(window.Control(id)->isEnabled()) << id;
    }
    EXPECT_TRUE(Log().startsWith(QStringLiteral("バージョン登録変更開始...\n")))
        << Log().toStdString();
    EXPECT_TRUE(Log().endsWith(QString::fromUtf8(GetParam().lastLine))) << Log().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowRegistrationTest,
    ::testing::Values(
        CRegistrationCase{"Registered", {}, "コントローラをリセットしました。\n"},
        CRegistrationCase{"NoAnswer",
                          {"MODE?:noreply"},
                          "ERR : バージョン登録変更エラー　通信が開始できませんでした。\n"},
        CRegistrationCase{"Refused", {"FV_FS:reply=ERROR"}, "コントローラをリセットしました。\n"}),
    [](const ::testing::TestParamInfo<CRegistrationCase>& param) {
        return std::string(param.param.name);
    });

}  // namespace
