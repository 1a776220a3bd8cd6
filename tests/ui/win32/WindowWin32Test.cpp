// The native window, opened for real and worked by the messages the operator's mouse and
// keyboard make (the fixture says where the controller comes from).
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "app/SingleInstance.h"
#include "app/win32/WideTextWin32.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/win32/WindowDriverWin32.h"
#include "tests/ui/win32/WindowFixtureWin32.h"
#include "ui/ControlIds.h"
#include "ui/win32/InstanceWindowWin32.h"
#include "ui/win32/MainDialogWin32.h"

namespace {

namespace fs = std::filesystem;
using corvanel::test::CTempDir;
using corvanel::test::CWindowDriver;
using corvanel::test::Env;
using corvanel::test::kCancelText;
using corvanel::test::kStartLines;
using corvanel::test::ReadFile;
using corvanel::test::Utf8;
using corvanel::test::Win32WindowTest;

// The script stores what it saw in locals of the test, and the checks after RunWindow read them
// once its thread has been joined.
TEST_F(Win32WindowTest, WholeWriteFromADroppedFileByTheUpdateButton) {
    REQUIRE_CONTROLLER(port);
    const std::optional<std::string> image = Env("CORVANEL_TEST_IMAGE");
    ASSERT_TRUE(image.has_value());
    m_ports.Set({Entry(port)});
    std::string log;
    bool sawProgress = false;
    const INT_PTR result = RunWindow([&](CWindowDriver& window) {
        // Only the first file of a drop is taken; the second names nothing.
        window.PostDrop({fs::u8path(*image), m_dir.Path() / "not-this.fwu"});
        // This is sent and may overtake the posted drop, which does no harm: the click below is
        // posted to the same queue after the drop, so the file is taken before the write starts.
        ASSERT_EQ(window.OpenList(IDC_COM_PORT), std::vector<std::string>{Entry(port)});
        window.Choose(IDC_COM_PORT, 0);
        window.PostClick(IDC_FIRMWARE_UPDATE);
        ASSERT_TRUE(WaitForIdle(window)) << window.Text(IDC_LOG);
        log = window.Text(IDC_LOG);
        // The bar has to be read here, while the window still exists; 100 is the full position the
        // test expects after a finished write.
        sawProgress = SendMessageW(window.Control(IDC_PROGRESS), PBM_GETPOS, 0, 0) == 100;
        EXPECT_TRUE(window.IsEnabled(IDC_COM_PORT));
        EXPECT_TRUE(window.IsEnabled(ID_DIALOG_OK));
        EXPECT_TRUE(window.IsCloseEnabled());
        // The close box ends the window and keeps the port.
        PostMessageW(window.Dialog(), WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(result, ID_DIALOG_CANCEL);
    // rfind with start 0 can match at the very beginning and nowhere else, so this asks whether
    // the log starts with the text. The prefix stops after the minutes because the seconds vary
    // from run to run.
    EXPECT_EQ(log.rfind(std::string(kStartLines) + "正常に終了しました。 \r\n【書込時間 : 0分", 0),
              0u)
        << log;
    EXPECT_TRUE(sawProgress);
    // The file is read after the window has ended, from the test's own folder, where
    // TestEnvironment placed the settings.
    EXPECT_NE(ReadFile(m_dir.Path() / "settings.ini").find("COM=" + std::to_string(port)),
              std::string::npos);
    // The run is recorded under the dropped file's own name.
    EXPECT_NE(ReadFile(m_dir.Path() / "runs.jsonl").find(Utf8(fs::u8path(*image).filename())),
              std::string::npos);
}

/// Starts a write against the slow controller and waits until it runs.
void StartSlowWrite(CWindowDriver& window, const std::string& image) {
    window.PostDrop({fs::u8path(image)});
    window.OpenList(IDC_COM_PORT);
    window.Choose(IDC_COM_PORT, 0);
    window.PostClick(IDC_FIRMWARE_UPDATE);
    // The click is only posted, so the log line is awaited first; the checks below would otherwise
    // look at a window that is still idle.
    ASSERT_TRUE(CWindowDriver::WaitFor([&] {
        return window.Text(IDC_LOG).find("アップデート中") != std::string::npos;
    })) << window.Text(IDC_LOG);
    // The writing look.
    EXPECT_EQ(window.Text(IDC_FIRMWARE_UPDATE), kCancelText);
    // While writing, the update button is the one left to press, as it now serves to cancel. The
    // number is printed on failure to tell which control stayed enabled.
    for (const int id :
         {IDC_COM_PORT, ID_DIALOG_OK, IDC_REGISTRATION_PORT, IDC_VERSION_REGISTRATION}) {
        EXPECT_FALSE(window.IsEnabled(id)) << id;
    }
    EXPECT_FALSE(window.IsCloseEnabled());
    // A press of its own, not the second half of a double-click.
    std::this_thread::sleep_for(std::chrono::milliseconds(GetDoubleClickTime() + 100));
}

TEST_F(Win32WindowTest, CancelStopsTheWriteAndTheWindowGoesBackToIdle) {
    REQUIRE_CONTROLLER(port);
    m_ports.Set({Entry(port)});
    std::string log;
    RunWindow([&](CWindowDriver& window) {
        StartSlowWrite(window, *Env("CORVANEL_TEST_IMAGE"));
        // The same button that started the write now carries the cancel text, so a second click on
        // it asks for the stop.
        window.PostClick(IDC_FIRMWARE_UPDATE);
        ASSERT_TRUE(WaitForIdle(window));
        // The log is copied before the exit button is pressed, since the control goes away with
        // the window.
        log = window.Text(IDC_LOG);
        EXPECT_TRUE(window.IsEnabled(ID_DIALOG_OK));
        EXPECT_TRUE(window.IsCloseEnabled());
        window.PostClick(ID_DIALOG_OK);
    });
    // The time taken depends on when the stop came through, so the compared prefix ends just
    // before its number.
    EXPECT_EQ(log.rfind(std::string(kStartLines) + "キャンセルしました。\r\n【書込時間 : ", 0), 0u)
        << log;
}

TEST_F(Win32WindowTest, EscapeAndCloseAreHeldOffWhileAWriteRuns) {
    REQUIRE_CONTROLLER(port);
    m_ports.Set({Entry(port)});
    bool openAfterEscape = false;
    bool openAfterClose = false;
    std::string log;
    const INT_PTR result = RunWindow([&](CWindowDriver& window) {
        StartSlowWrite(window, *Env("CORVANEL_TEST_IMAGE"));
        window.PostKey(VK_ESCAPE);
        // Sync's marker is queued behind the Escape. Once it has come through, a window that is
        // still open has refused the key, and has not merely failed to reach it yet.
        ASSERT_TRUE(window.Sync());
        // Both are asked because a window can be hidden before it is destroyed.
        openAfterEscape = IsWindow(window.Dialog()) && IsWindowVisible(window.Dialog());
        PostMessageW(window.Dialog(), WM_CLOSE, 0, 0);
        ASSERT_TRUE(window.Sync());
        openAfterClose = IsWindow(window.Dialog()) && IsWindowVisible(window.Dialog());
        window.PostClick(IDC_FIRMWARE_UPDATE);  // the stop request
        ASSERT_TRUE(WaitForIdle(window));
        log = window.Text(IDC_LOG);
        // Idle now: Escape ends the window.
        window.PostKey(VK_ESCAPE);
    });
    EXPECT_TRUE(openAfterEscape);
    EXPECT_TRUE(openAfterClose);
    // This result belongs to the Escape pressed after the write ended; the exit button would have
    // given ID_DIALOG_OK.
    EXPECT_EQ(result, ID_DIALOG_CANCEL);
    EXPECT_NE(log.find("キャンセルしました。\r\n【書込時間 : "), std::string::npos) << log;
}

TEST_F(Win32WindowTest, RegistrationRunsOnTimersWhileTheWindowAnswers) {
    REQUIRE_CONTROLLER(port);
    std::string log;
    int answeredWhileRunning = 0;
    bool heldOff = false;
    bool closeGreyed = false;
    RunWindow([&](CWindowDriver& window) {
        // The list is filled anew as it opens: the controller plugged in after the window.
        EXPECT_TRUE(window.OpenList(IDC_REGISTRATION_PORT).empty());
        // The window is already open and its thread reads these entries, which is why CTestPorts
        // guards them with a mutex.
        m_ports.Set({Entry(port)});
        ASSERT_EQ(window.OpenList(IDC_REGISTRATION_PORT), std::vector<std::string>{Entry(port)});
        window.Choose(IDC_REGISTRATION_PORT, 0);
        window.PostClick(IDC_VERSION_REGISTRATION);
        // The button must be seen disabled first. The loop below runs while it is disabled, so it
        // would end at once if the posted click had not been handled yet.
        ASSERT_TRUE(
            CWindowDriver::WaitFor([&] { return !window.IsEnabled(IDC_VERSION_REGISTRATION); }));
        // The reset's wait alone is 4.5 s: the window paints and answers meanwhile.
        while (!window.IsEnabled(IDC_VERSION_REGISTRATION)) {
            if (window.Answers()) {
                ++answeredWhileRunning;
            }
            // By the third answer the registration is known to be running, so Escape and Close are
            // tried now. The count checked after the run asks for five, so the window also has to
            // go on answering after both were held off.
            if (answeredWhileRunning == 3) {
                closeGreyed = !window.IsCloseEnabled();
                window.PostKey(VK_ESCAPE);
                PostMessageW(window.Dialog(), WM_CLOSE, 0, 0);
                // One Sync covers both messages, as its marker is posted after the key and the
                // close.
                heldOff = window.Sync() && IsWindowVisible(window.Dialog());
            }
            // At 200 ms a turn, a wait of 4.5 s leaves room for about 22 turns, well above the
            // five answers asked for.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        log = window.Text(IDC_LOG);
        window.PostClick(ID_DIALOG_OK);
    });
    EXPECT_GE(answeredWhileRunning, 5);
    EXPECT_TRUE(heldOff);
    EXPECT_TRUE(closeGreyed);
    // No times appear in this log, so it can be compared whole, which also shows that the refused
    // Escape and Close wrote nothing into it.
    EXPECT_EQ(
        log,
        "バージョン登録変更開始...\r\n"
        "ファームウェアバージョンの変更が正常に終了しました。\r\nコントローラをリセットします。\r\n"
        "リセット中...\r\nコントローラをリセットしました。\r\n");
}

TEST_F(Win32WindowTest, AboutBoxFromTheHelpMenu) {
    std::string menu;
    std::string item;
    bool picture = false;
    bool mainUnchanged = false;
    RunWindow([&](CWindowDriver& window) {
        HMENU bar = GetMenu(window.Dialog());
        wchar_t text[64] = {};
        GetMenuStringW(bar, 0, text, 64, MF_BYPOSITION);
        menu = Utf8FromWide(text);
        // The command's number is taken from the menu itself, so the test issues exactly what the
        // first item would.
        const UINT id = GetMenuItemID(GetSubMenu(bar, 0), 0);
        GetMenuStringW(GetSubMenu(bar, 0), 0, text, 64, MF_BYPOSITION);
        item = Utf8FromWide(text);
        // The command is posted because a sent one would not return until the modal box had
        // closed, and this thread is the one that closes it.
        window.PostCommand(static_cast<int>(id));
        HWND box = nullptr;
        // The condition also stores the handle it finds, so `box` is set once the wait succeeds.
        ASSERT_TRUE(CWindowDriver::WaitFor(
            [&] { return (box = window.FindBox("バージョン情報")) != nullptr; }));
        EnumChildWindows(
            box,
            [](HWND child, LPARAM found) -> BOOL {
                // A static control that shows a bitmap answers with its handle. One such child is
                // enough, and later children without a picture leave the flag set.
                if (SendMessageW(child, STM_GETIMAGE, IMAGE_BITMAP, 0) != 0) {
                    *reinterpret_cast<bool*>(found) = true;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&picture));
        // OK ends it; the window stays as it was.
        PostMessageW(GetDlgItem(box, ID_DIALOG_OK), BM_CLICK, 0, 0);
        // The box has to be gone before the next one is looked for, or FindBox could return this
        // one, which has the same caption.
        ASSERT_TRUE(CWindowDriver::WaitFor([&] { return !IsWindow(box); }));
        // The system command of the box's group opens it too.
        PostMessageW(window.Dialog(), WM_SYSCOMMAND, 0x0013, 0);
        ASSERT_TRUE(CWindowDriver::WaitFor(
            [&] { return (box = window.FindBox("バージョン情報")) != nullptr; }));
        // PostKey goes by the focus of the window's thread, and that is in the modal box now, so
        // Escape ends the box and not the main window.
        window.PostKey(VK_ESCAPE);
        ASSERT_TRUE(CWindowDriver::WaitFor([&] { return !IsWindow(box); }));
        // An empty log shows that neither visit to the box wrote anything to the main window.
        mainUnchanged =
            window.Answers() && IsWindowVisible(window.Dialog()) && window.Text(IDC_LOG).empty();
        window.PostClick(ID_DIALOG_OK);
    });
    EXPECT_EQ(menu, "&ヘルプ");
    EXPECT_EQ(item, "&バージョン情報");
    EXPECT_TRUE(picture);
    EXPECT_TRUE(mainUnchanged);
}

// Measures the text of the static controls and buttons in the font each one uses, and lists those
// whose text is larger than their client area. A failure then names all the cut texts at once,
// with the size needed and the size available.
TEST_F(Win32WindowTest, EveryTextFitsItsControl) {
    std::vector<std::string> cut;
    RunWindow([&](CWindowDriver& window) {
        EnumChildWindows(
            window.Dialog(),
            [](HWND child, LPARAM param) -> BOOL {
                wchar_t className[32] = {};
                GetClassNameW(child, className, 32);
                const std::wstring kind = className;
                // Lists, the log and the progress bar are passed over; what they show is not a
                // fixed label.
                if (kind != L"Static" && kind != L"Button") {
                    return TRUE;
                }
                std::wstring text = WideFromUtf8(CWindowDriver::Text(child));
                // A single & marks the access key and takes up no room of its own. It is removed
                // here, and DT_NOPREFIX then measures the rest as it stands.
                std::erase(text, L'&');
                RECT place{};
                GetClientRect(child, &place);
                HDC dc = GetDC(child);
                // A fresh device context holds the system's default font, so the control's own
                // must be selected or the measurement would be for the wrong one.
                HGDIOBJ old = SelectObject(
                    dc, reinterpret_cast<HFONT>(SendMessageW(child, WM_GETFONT, 0, 0)));
                RECT need{0, 0, 0, 0};
                // With DT_CALCRECT nothing is drawn; the rectangle grows to the size of the text,
                // including the height of further lines.
                DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &need,
                          DT_CALCRECT | DT_NOPREFIX);
                // The earlier font goes back in before the context is released, as the selected
                // one belongs to the control.
                SelectObject(dc, old);
                ReleaseDC(child, dc);
                // A button needs room beside its text for its frame.
                const LONG margin = kind == L"Button" ? 4 : 0;
                // For a client width of 100, a text of 97 fits a static control, but a button
                // needs 97 + 4 = 101 and is listed.
                if (need.right + margin > place.right || need.bottom > place.bottom) {
                    reinterpret_cast<std::vector<std::string>*>(param)->push_back(
                        Utf8FromWide(text) + " needs " + std::to_string(need.right) + "x" +
                        std::to_string(need.bottom) + ", has " + std::to_string(place.right) + "x" +
                        std::to_string(place.bottom));
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&cut));
        // The whole window on the screen's work area (1366x768 in the tests).
        RECT frame{};
        GetWindowRect(window.Dialog(), &frame);
        RECT area{};
        // The work area leaves out the taskbar, so a window partly behind it fails here too.
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
        EXPECT_GE(frame.left, area.left);
        EXPECT_GE(frame.top, area.top);
        EXPECT_LE(frame.right, area.right);
        EXPECT_LE(frame.bottom, area.bottom);
        window.PostClick(ID_DIALOG_OK);
    });
    // The fixture keeps the window object after Run has returned, so its font can still be named
    // in the message.
    EXPECT_TRUE(cut.empty()) << "font " << Utf8FromWide(m_pWindow->Font().strFace) << ": "
                             << ::testing::PrintToString(cut);
}

TEST_F(Win32WindowTest, ASecondCopyBringsThisWindowToTheFrontAndEnds) {
    // The test takes the one-copy lock itself, so the program started below finds it held and acts
    // as the second copy.
    CSingleInstance instance;
    ASSERT_EQ(instance.TryAcquire(), CSingleInstance::EResult::Acquired);
    // Starting from 1 keeps a code that was never fetched from passing as the expected 0.
    DWORD exitCode = 1;
    bool restored = false;
    RunWindow([&](CWindowDriver& window) {
        // Minimised first, so that being brought to the front leaves a change that can be seen.
        SendMessageW(window.Dialog(), WM_SYSCOMMAND, SC_MINIMIZE, 0);
        ASSERT_TRUE(CWindowDriver::WaitFor([&] { return IsIconic(window.Dialog()) != FALSE; }));
        // The build's path as a Windows program names it (wine's drive Z: is the root).
        std::wstring commandLine = L"\"Z:" + fs::path(CORVANEL_GUI_EXE).wstring() + L"\" /MChip";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        // CreateProcessW may write into the command line, so it gets the string's own buffer and
        // not a constant.
        ASSERT_TRUE(CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                   nullptr, &startup, &process));
        // A bad option would show a message box; the second copy ends before it judges them.
        EXPECT_EQ(WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0);
        GetExitCodeProcess(process.hProcess, &exitCode);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        // The request reaches the window on its own thread, possibly after the second copy has
        // ended, so the restore is awaited.
        restored = CWindowDriver::WaitFor([&] { return IsIconic(window.Dialog()) == FALSE; });
        window.PostClick(ID_DIALOG_OK);
    });
    EXPECT_EQ(exitCode, 0u);
    // Exactly one: the second copy must not ask repeatedly.
    EXPECT_EQ(m_pWindow->RaiseRequests(), 1);
    EXPECT_TRUE(restored);
}

TEST(Win32StartupTest, ABadOptionIsReportedBeforeAnyWindow) {
    // The one-copy rule is held by no one here: the program judges its command line.
    std::wstring commandLine = L"\"Z:" + fs::path(CORVANEL_GUI_EXE).wstring() + L"\" -MChip";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &startup, &process));
    // This outlives the repeated searches of the wait, so a main window seen in one round stays
    // recorded even if it is gone in the next.
    struct CFound {
        DWORD nProcess;
        HWND hBox = nullptr;
        bool bMainWindow = false;
    } found{process.dwProcessId};
    const bool shown = CWindowDriver::WaitFor([&] {
        EnumWindows(
            [](HWND window, LPARAM param) -> BOOL {
                auto* f = reinterpret_cast<CFound*>(param);
                DWORD owner = 0;
                GetWindowThreadProcessId(window, &owner);
                wchar_t className[64] = {};
                GetClassNameW(window, className, 64);
                // The search goes over the whole desktop, so windows of other processes are
                // dropped by their process number.
                if (owner == f->nProcess && IsWindowVisible(window)) {
                    // The main window has a class of its own, while #32770 is the system's class
                    // for dialogs, message boxes included.
                    if (std::wstring(className) == kMainWindowClass) {
                        f->bMainWindow = true;
                    } else if (std::wstring(className) == L"#32770") {
                        f->hBox = window;
                    }
                }
                // The search goes on after a hit, so that a main window further down the list is
                // noticed as well.
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&found));
        return found.hBox != nullptr;
    });
    std::string text;
    std::string caption;
    if (shown) {
        caption = CWindowDriver::Text(found.hBox);
        EnumChildWindows(
            found.hBox,
            [](HWND child, LPARAM param) -> BOOL {
                const std::string t = CWindowDriver::Text(child);
                // The box's children include its button as well as the message, so the message is
                // picked out by a word it contains.
                if (t.find("モード") != std::string::npos) {
                    *reinterpret_cast<std::string*>(param) = t;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&text));
        // This is the command a press of OK makes; it lets the program go on to its end, which is
        // awaited next.
        PostMessageW(found.hBox, WM_COMMAND, IDOK, 0);
    }
    EXPECT_EQ(WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0);
    DWORD exitCode = 0;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    // Checked only now, so that both handles are closed even when no box appeared.
    ASSERT_TRUE(shown);
    EXPECT_EQ(caption, "CorvanelGUI");
    EXPECT_EQ(text, "モードを正しく設定してください。");
    EXPECT_FALSE(found.bMainWindow);
    // A process's exit code is unsigned, so -1 comes back as 0xFFFFFFFF and the expected value is
    // cast to match.
    EXPECT_EQ(exitCode, static_cast<DWORD>(-1));
}

}  // namespace
