// The six steps by keyboard alone in the Qt window: Tab, the arrows, Enter and Space reach every
// control, and after a write and after a registration the focus is on a control that takes keys.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <chrono>

#include "app/Settings.h"
#include "sim/Simulator.h"
#include "tests/ui/qt/WindowFixture.h"
#include "ui/ControlIds.h"
#include "ui/qt/MainWindowView.h"

namespace {

using corvanel::test::kWindowStart;
using corvanel::test::SmallImage;
using corvanel::test::SmallImageBytes;
using corvanel::test::WindowTest;

class WindowKeyboardTest : public WindowTest {
  protected:
    /// The widget with the keyboard focus, or null.
    static QWidget* Focus() { return QApplication::focusWidget(); }
    /// A key pressed and released where the focus is; with no focus, the window takes it, as
    /// the window system gives keys to the active window.
    void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* focus = Focus();
        QTest::keyClick(focus != nullptr ? focus : m_pWindow.get(), key, modifiers);
    }
    /// Opens the focused list with Alt+Down (it is filled anew), moves down to the entry that
    /// ends with "(COMn)" and closes the list with Return, which chooses the entry.
    void ChooseByKeyboard(int n) {
        auto* combo = qobject_cast<QComboBox*>(Focus());
        ASSERT_NE(combo, nullptr);
        Key(Qt::Key_Down, Qt::AltModifier);
        ASSERT_TRUE(combo->view()->isVisible());
        const int index = combo->findText(QStringLiteral("(COM%1)").arg(n), Qt::MatchEndsWith);
        ASSERT_GE(index, 0);
        for (int row = combo->view()->currentIndex().row(); row < index; ++row) {
            QTest::keyClick(combo->view(), Qt::Key_Down);
        }
        QTest::keyClick(combo->view(), Qt::Key_Return);
        ASSERT_FALSE(combo->view()->isVisible());
        // The offscreen platform has no window manager to give the window back its activation
        // once the list has closed (its deactivation comes as a queued event).
        QCoreApplication::processEvents();
        QApplication::setActiveWindow(m_pWindow.get());
        ASSERT_EQ(Focus(), combo);
        ASSERT_EQ(combo->currentIndex(), index);
    }
};

TEST_F(WindowKeyboardTest, AWriteAndARegistration) {
    StartSim();
    m_dir.Write(kFirmwareFileName, SmallImage());
    CMainWindowView& window = OpenWindow();
    QApplication::setActiveWindow(&window);
    ASSERT_EQ(Focus(), window.Control(IDC_COM_PORT));

    // Steps 2 and 3: the controller chosen in list 1023, Tab to the update button, Space.
    ASSERT_NO_FATAL_FAILURE(ChooseByKeyboard(m_pSim->ComNumber(ESimMode::Update)));
    Key(Qt::Key_Tab);
    ASSERT_EQ(Focus(), Button(IDC_FIRMWARE_UPDATE));
    Key(Qt::Key_Space);
    EXPECT_EQ(Button(IDC_FIRMWARE_UPDATE)->text(), QStringLiteral("&キャンセル"));
    EXPECT_EQ(Focus(), Button(IDC_FIRMWARE_UPDATE));
    ASSERT_TRUE(WaitForEnd()) << Log().toStdString();
    EXPECT_EQ(Focus(), Button(IDC_FIRMWARE_UPDATE));
    EXPECT_EQ(m_pSim->ReadFlash(kWindowStart, kWindowStart + 639), SmallImageBytes());

    // Step 4: the controller restarts in its normal mode, under another number.
    const unsigned generation = m_pSim->Generation();
    m_pSim->Restart();
    ASSERT_TRUE(m_pSim->WaitForPort(generation, std::chrono::seconds(10)));

    // Step 5: Tab on to list 1050 (past the exit button and 1044) and choose the controller.
    for (int i = 0; i < 3; ++i) {
        Key(Qt::Key_Tab);
    }
    ASSERT_EQ(Focus(), window.Control(IDC_REGISTRATION_PORT));
    ASSERT_NO_FATAL_FAILURE(ChooseByKeyboard(m_pSim->ComNumber(ESimMode::Normal)));
    // Step 6: Shift+Tab back to the registration button, Space.
    Key(Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_EQ(Focus(), Button(IDC_VERSION_REGISTRATION));
    Key(Qt::Key_Space);
    ASSERT_TRUE(window.Dialog().IsRegistering());
    // Every control that takes keys is off: the log pane, which shows the run, has the focus.
    EXPECT_EQ(Focus(), window.Control(IDC_LOG));
    Key(Qt::Key_Escape);
    EXPECT_TRUE(window.isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.Dialog().IsBusy(); }, 30000));
    EXPECT_EQ(m_pSim->Version(), "01.033");

    // The focus is back on the button that had it; Tab moves on; Escape ends the window.
    EXPECT_EQ(Focus(), Button(IDC_VERSION_REGISTRATION));
    Key(Qt::Key_Tab);
    EXPECT_EQ(Focus(), window.Control(IDC_REGISTRATION_PORT));
    Key(Qt::Key_Escape);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.result(), ID_DIALOG_CANCEL);
}

}  // namespace
