// The whole of the operator's work by keyboard alone in the native window: Tab, the arrows,
// Enter and Space reach every control, and after a write and after a registration the focus is
// on a control that takes keys.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"
#include "tests/ui/win32/WindowDriverWin32.h"
#include "tests/ui/win32/WindowFixtureWin32.h"
#include "ui/ControlIds.h"

namespace {

namespace fs = std::filesystem;
using corvanel::test::ChooseByKeyboard;
using corvanel::test::CWindowDriver;
using corvanel::test::Env;
using corvanel::test::kStartLines;
using corvanel::test::ReadFile;
using corvanel::test::Win32WindowTest;

/// What a run by keyboard saw: where the focus was (a control's number, 0 for none) at the
/// moments the test looks, and what Tab and Escape did.
struct CKeyboardTrail {
    int nAfterWrite = -1;
    int nDuringRegistration = -1;
    int nAfterRegistration = -1;
    int nAfterTab = -1;
    bool bFocusShown = false;  ///< the window draws the focus after that Tab
    bool bEndedByEscape = false;
};

/// Steps 5 and 6 by keyboard, from the update button where a write left the focus: Tab on to
/// list 1050 and choose its one entry, Tab round (1023, 1020, the exit button) to the
/// registration button and press Space; once the run is over, Tab, then Escape.
void RegisterByKeyboard(CWindowDriver& window, CKeyboardTrail& trail) {
    for (int i = 0; i < 3; ++i) {
        window.PostKey(VK_TAB);
    }
    ASSERT_TRUE(window.Sync());
    ASSERT_EQ(window.Focus(), window.Control(IDC_REGISTRATION_PORT));
    ASSERT_NO_FATAL_FAILURE(ChooseByKeyboard(window, 1));
    for (int i = 0; i < 4; ++i) {
        window.PostKey(VK_TAB);
    }
    ASSERT_TRUE(window.Sync());
    ASSERT_EQ(window.Focus(), window.Control(IDC_VERSION_REGISTRATION));
    window.PostKey(VK_SPACE);
    ASSERT_TRUE(CWindowDriver::WaitFor([&] { return !window.IsEnabled(ID_DIALOG_OK); }));
    ASSERT_TRUE(window.Sync());
    trail.nDuringRegistration = GetDlgCtrlID(window.Focus());
    ASSERT_TRUE(CWindowDriver::WaitFor([&] { return window.IsEnabled(ID_DIALOG_OK); }));
    ASSERT_TRUE(window.Sync());
    trail.nAfterRegistration = GetDlgCtrlID(window.Focus());
    window.PostKey(VK_TAB);
    ASSERT_TRUE(window.Sync());
    trail.nAfterTab = GetDlgCtrlID(window.Focus());
    const LRESULT uiState = SendMessageW(window.Dialog(), WM_QUERYUISTATE, 0, 0);
    trail.bFocusShown = (uiState & UISF_HIDEFOCUS) == 0;
    HWND dialog = window.Dialog();
    window.PostKey(VK_ESCAPE);
    trail.bEndedByEscape =
        CWindowDriver::WaitFor([&] { return !IsWindow(dialog); }, std::chrono::seconds(10));
}

TEST_F(Win32WindowTest, AWholeWriteAndARegistrationByKeyboardAlone) {
    REQUIRE_CONTROLLER(port);
    // The controller after its restart: its normal mode, under another number.
    const std::optional<std::string> normal = Env("CORVANEL_TEST_REGISTRATION_COM");
    ASSERT_TRUE(normal.has_value());
    m_ports.Set({Entry(port)});
    // The folder the program starts in holds the firmware file under its usual name.
    const std::optional<std::string> image = Env("CORVANEL_TEST_IMAGE");
    ASSERT_TRUE(image.has_value());
    fs::copy_file(fs::u8path(*image), m_dir.Path() / "BrindlecastFV01.033.fwu");
    std::vector<int> tabOrder;
    std::string log;
    std::vector<int> namedBy;
    CKeyboardTrail trail;
    const INT_PTR result = RunWindow([&](CWindowDriver& window) {
        // A screen reader names a list by the static text made just before it.
        for (const int id : {IDC_COM_PORT, IDC_REGISTRATION_PORT}) {
            namedBy.push_back(GetDlgCtrlID(GetWindow(window.Control(id), GW_HWNDPREV)));
        }
        // The focus starts in list 1023; Tab goes round the template's order.
        tabOrder.push_back(GetDlgCtrlID(window.Focus()));
        for (int i = 0; i < 5; ++i) {
            window.PostKey(VK_TAB);
            ASSERT_TRUE(window.Sync());
            tabOrder.push_back(GetDlgCtrlID(window.Focus()));
        }
        // Steps 2 and 3: the port chosen in 1023, Tab to the update button, Space presses it.
        ASSERT_NO_FATAL_FAILURE(ChooseByKeyboard(window, 1));
        window.PostKey(VK_TAB);
        ASSERT_TRUE(window.Sync());
        ASSERT_EQ(window.Focus(), window.Control(IDC_FIRMWARE_UPDATE));
        window.PostKey(VK_SPACE);
        ASSERT_TRUE(CWindowDriver::WaitFor([&] {
            return window.Text(IDC_LOG).find("【書込時間") != std::string::npos;
        })) << window.Text(IDC_LOG);
        log = window.Text(IDC_LOG);
        ASSERT_TRUE(WaitForIdle(window));
        ASSERT_TRUE(window.Sync());
        trail.nAfterWrite = GetDlgCtrlID(window.Focus());
        // The controller restarted: the one port now is its normal mode's.
        m_ports.Set({Entry(std::atoi(normal->c_str()))});
        RegisterByKeyboard(window, trail);
    });
    EXPECT_EQ(result, ID_DIALOG_CANCEL);
    EXPECT_EQ(namedBy, (std::vector<int>{IDC_COM_PORT_LABEL, IDC_REGISTRATION_LABEL}));
    EXPECT_EQ(tabOrder,
              (std::vector<int>{IDC_COM_PORT, IDC_FIRMWARE_UPDATE, ID_DIALOG_OK,
                                IDC_VERSION_REGISTRATION, IDC_REGISTRATION_PORT, IDC_COM_PORT}));
    EXPECT_EQ(log.rfind(std::string(kStartLines) + "正常に終了しました。 \r\n【書込時間 : 0分", 0),
              0u)
        << log;
    EXPECT_NE(ReadFile(m_dir.Path() / "settings.ini").find("COM=" + std::to_string(port)),
              std::string::npos);
    // The update button kept the focus through the write; the registration disabled every
    // control that takes keys, so the log pane held it, and it went back to the button.
    EXPECT_EQ(trail.nAfterWrite, IDC_FIRMWARE_UPDATE);
    EXPECT_EQ(trail.nDuringRegistration, IDC_LOG);
    EXPECT_EQ(trail.nAfterRegistration, IDC_VERSION_REGISTRATION);
    EXPECT_EQ(trail.nAfterTab, IDC_REGISTRATION_PORT);
    EXPECT_TRUE(trail.bFocusShown);
    EXPECT_TRUE(trail.bEndedByEscape);
}

// Enter where the focused control takes none (list 1023): the default button, the exit button.
TEST_F(Win32WindowTest, EnterInAListPressesTheExitButton) {
    const INT_PTR result = RunWindow([&](CWindowDriver& window) {
        SendMessageW(window.Dialog(), WM_NEXTDLGCTL,
                     reinterpret_cast<WPARAM>(window.Control(IDC_COM_PORT)), TRUE);
        HWND dialog = window.Dialog();
        window.PostKey(VK_RETURN);
        CWindowDriver::WaitFor([&] { return !IsWindow(dialog); }, std::chrono::seconds(10));
    });
    EXPECT_EQ(result, ID_DIALOG_OK);
}

}  // namespace
