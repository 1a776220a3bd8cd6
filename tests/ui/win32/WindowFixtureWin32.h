// The native window's test fixture: the real dialog opened on the test's thread and worked
// from a driver thread by the messages the operator's mouse and keyboard make. The write and
// registration cases need a controller behind a COM port: the Linux test
// tests/wine/WineWindowTest.cpp runs them with corvanel-sim behind wine's COM mapping and says
// where (CORVANEL_TEST_COM, CORVANEL_TEST_REGISTRATION_COM, CORVANEL_TEST_IMAGE); without it
// they are skipped.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "tests/support/TestSupport.h"
#include "tests/ui/win32/WindowDriverWin32.h"
#include "ui/win32/MainDialogWin32.h"

namespace corvanel::test {

inline constexpr const char* kStartLines = "アップデートを開始します。 \r\nアップデート中... \r\n";
inline constexpr const char* kIdleText = "&ファームウェアアップデート";
inline constexpr const char* kCancelText = "&キャンセル";

/// An environment variable's value (UTF-8), or none when it is unset or empty.
std::optional<std::string> Env(const char* name);

/// Opens the focused list with Alt+Down (it is filled anew), moves down to its entry `count`
/// and closes it with Enter, which chooses the entry.
void ChooseByKeyboard(CWindowDriver& window, int count);

/// The window of one test, run on the test's thread; the test's script works it from a thread
/// of its own and ends it.
class Win32WindowTest : public ::testing::Test {
  protected:
    /// Opens the window, runs `script` with it on a driver thread, and returns the window's
    /// end result once the script has ended it. A script that fails closes the window.
    INT_PTR RunWindow(const std::function<void(CWindowDriver&)>& script);

    /// The port the controller is mapped to (COMn); 0 when none is.
    static int ControllerPort();
    /// The list entry of COM `port`.
    static std::string Entry(int port);
    /// Waits until the write has ended: the update button back at its idle text.
    static bool WaitForIdle(CWindowDriver& window);

    CTempDir m_dir;
    CTestPorts m_ports;
    std::unique_ptr<CMainDialogWin32> m_pWindow;
};

}  // namespace corvanel::test

/// Skips the test when no controller is mapped; else `port` is its COM number.
#define REQUIRE_CONTROLLER(port)                                                       \
    const int port = ControllerPort();                                                 \
    if (port == 0) {                                                                   \
        GTEST_SKIP() << "no controller mapped (run through tests/wine's window test)"; \
    }
