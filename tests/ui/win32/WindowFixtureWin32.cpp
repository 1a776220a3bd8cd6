/*
 * Runs the real dialog on the test's thread and the test's script on a second thread, which the
 * dialog's fnOpened callback starts. RunWindow stays in the dialog's Run until the window ends,
 * then joins the script's thread, so results the script stored can be read without a lock
 * afterwards.
 */
#include "tests/ui/win32/WindowFixtureWin32.h"

#include <commctrl.h>

#include <cstdlib>
#include <thread>

#include "app/win32/WideTextWin32.h"
#include "ui/ControlIds.h"

namespace corvanel::test {

std::optional<std::string> Env(const char* name) {
    const wchar_t* value = _wgetenv(WideFromUtf8(name).c_str());
    if (value == nullptr || *value == L'\0') {
        return std::nullopt;
    }
    return Utf8FromWide(value);
}

INT_PTR Win32WindowTest::RunWindow(const std::function<void(CWindowDriver&)>& script) {
    m_pWindow = std::make_unique<CMainDialogWin32>(TestEnvironment(m_dir.Path(), m_ports));
    std::thread driver;
    m_pWindow->fnOpened = [&](HWND window) {
        driver = std::thread([window, &script] {
            CWindowDriver driving(window);
            script(driving);
            if (IsWindow(window)) {
                // A script that stopped early: the window must not stay open for good.
                PostMessageW(window, WM_CLOSE, 0, 0);
            }
        });
    };
    const INT_PTR result = m_pWindow->Run();
    // No thread exists if the window never opened. Otherwise it must be joined here, since it uses
    // `script` by reference.
    if (driver.joinable()) {
        driver.join();
    }
    return result;
}

int Win32WindowTest::ControllerPort() {
    const std::optional<std::string> port = Env("CORVANEL_TEST_COM");
    return port ? std::atoi(port->c_str()) : 0;
}

std::string Win32WindowTest::Entry(int port) {
    return "Stage Controller Usb Cdc Port (COM" + std::to_string(port) + ")";
}

bool Win32WindowTest::WaitForIdle(CWindowDriver& window) {
    return CWindowDriver::WaitFor([&] { return window.Text(IDC_FIRMWARE_UPDATE) == kIdleText; });
}

void ChooseByKeyboard(CWindowDriver& window, int count) {
    // The handle is kept because the waits below ask this same list, wherever the focus goes.
    HWND list = window.Focus();
    window.PostKey(VK_DOWN, true);
    ASSERT_TRUE(
        CWindowDriver::WaitFor([&] { return SendMessageW(list, CB_GETDROPPEDSTATE, 0, 0) != 0; }));
    // With nothing chosen yet, the first Down lands on index 0, so a count of 1 must end at index
    // 0.
    for (int i = 0; i < count; ++i) {
        window.PostKey(VK_DOWN);
    }
    window.PostKey(VK_RETURN);
    ASSERT_TRUE(
        CWindowDriver::WaitFor([&] { return SendMessageW(list, CB_GETDROPPEDSTATE, 0, 0) == 0; }));
    ASSERT_TRUE(window.Sync());
    ASSERT_EQ(SendMessageW(list, CB_GETCURSEL, 0, 0), count - 1);
}

}  // namespace corvanel::test
