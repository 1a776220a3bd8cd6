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
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSessionManager>
#include <QStyleHints>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <memory>

#include "app/Settings.h"
#include "serial/linux/ComRegistryLinux.h"
#include "sim/SimPorts.h"
#include "sim/Simulator.h"
#include "tests/sim/TestSim.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/qt/WindowFixture.h"
#include "ui/ControlIds.h"
#include "ui/qt/MainWindowView.h"

namespace {

using namespace std::chrono_literals;
using corvanel::test::CountTrace;
using corvanel::test::CTempDir;
using corvanel::test::kWindowStart;
using corvanel::test::SmallImage;
using corvanel::test::SmallImageBytes;
using corvanel::test::WindowTest;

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
    EXPECT_FALSE(Button(ID_DIALOG_OK)->isEnabled());
    EXPECT_FALSE(window.IsSystemCloseEnabled());
    ASSERT_TRUE(WaitForEnd()) << Log().toStdString();

    EXPECT_TRUE(
        Log().startsWith(QStringLiteral("アップデートを開始します。 \nアップデート中... "
                                        "\n正常に終了しました。 \n【書込時間 : 0分")))
        << Log().toStdString();
    EXPECT_TRUE(Log().endsWith(QStringLiteral("秒】\n")));
    EXPECT_EQ(static_cast<QProgressBar*>(window.Control(IDC_PROGRESS))->value(), 100);
    EXPECT_EQ(Button(IDC_FIRMWARE_UPDATE)->text(), QStringLiteral("&ファームウェアアップデート"));
    EXPECT_TRUE(Button(ID_DIALOG_OK)->isEnabled());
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
    EXPECT_EQ(window.result(), ID_DIALOG_CANCEL);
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

// The desktop session ending during a write: the write stops before its next frame and its
// result is logged before the window ends and the session manager may go on.
TEST_F(WindowTest, SessionEndDuringAWriteStopsItBeforeTheWindowEnds) {
    StartSim("ideal", ESimMode::Update, {"data#3:delay=1500ms"});
    m_dir.Write(kFirmwareFileName, SmallImage());
    CMainWindowView& window = OpenWindow();
    ChoosePort(IDC_COM_PORT, m_pSim->ComNumber(ESimMode::Update));
    QTest::mouseClick(Button(IDC_FIRMWARE_UPDATE), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return CountTrace(*m_pSim, "data#3") == 1; }, 30000));

    auto* manager = qApp->findChild<QSessionManager*>();
    ASSERT_NE(manager, nullptr);
    emit qApp->commitDataRequest(*manager);  // back once the window has ended
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(window.Dialog().IsBusy());
    EXPECT_TRUE(Log().contains(QStringLiteral("キャンセルしました。\n【書込時間 : ")))
        << Log().toStdString();
    EXPECT_EQ(CountTrace(*m_pSim, "data#"), 3);
    EXPECT_EQ(CountTrace(*m_pSim, "end#"), 0);
}

// A stop signal while a box of the window is open: the box goes with the window, or its own
// loop would keep the program from ending.
TEST_F(WindowTest, QuitRequestTakesAnOpenBoxWithTheWindow) {
    CMainWindowView& window = OpenWindow();
    QPointer<QWidget> box;
    bool openAfterwards = true;
    QTimer::singleShot(0, [&] {
        box = QApplication::activeModalWidget();
        window.RequestQuit();
        openAfterwards = box != nullptr && box->isVisible();
        if (openAfterwards) {
            box->close();  // so that the test ends either way
        }
    });
    window.VersionInfoAction()->trigger();  // returns when the box has closed
    EXPECT_FALSE(openAfterwards);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.result(), ID_DIALOG_CANCEL);
}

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
    const int order[] = {IDC_FIRMWARE_UPDATE, ID_DIALOG_OK, IDC_VERSION_REGISTRATION,
                         IDC_REGISTRATION_PORT, IDC_COM_PORT};
    for (int id : order) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), window.Control(id)) << "expected control " << id;
    }
    EXPECT_TRUE(Button(ID_DIALOG_OK)->isDefault());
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
    EXPECT_EQ(name(Button(ID_DIALOG_OK)), QStringLiteral("アプリケーション終了ボタン"));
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
                   IDC_VERSION_REGISTRATION, ID_DIALOG_OK}) {
        EXPECT_TRUE(window.Control(id)->isEnabled()) << id;
    }
    // The click gave the button the focus; it has it again once the run is over.
    EXPECT_EQ(window.focusWidget(), Button(IDC_VERSION_REGISTRATION));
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
