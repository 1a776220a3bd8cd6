/*
 * Drives the dialog through a fake view and checks what presses, worker messages, dropped files
 * and failures do to the controls, log, settings and run records. Most tests look at the started
 * worker in m_started and play its part by passing messages to WindowProc; two set m_bRealThreads
 * and deliver what a real worker posted. The dialog and the worker share m_bWriting: a stop
 * request clears it, but the dialog stays busy until WM_CMD_END arrives. Fixture settings such as
 * m_ports, m_env and m_nStartError are set before the first call to Dialog().
 */
#include <ostream>
// The update button, the writing states, the worker's messages and the end of a write.
#include <cerrno>

#include "app/Settings.h"
#include "tests/ui/DialogFixture.h"
#include "ui/ControlIds.h"

namespace corvanel::test {
namespace {

using CDialogUpdateTest = CDialogFixture;

// The ampersand belongs to the expected text: the view is given the label with its mnemonic mark.
constexpr const char* kIdleText = "&ファームウェアアップデート";
constexpr const char* kCancelText = "&キャンセル";

// The controls the writing state disables, and the close item.
void ExpectLook(CFakeDialogView& view, bool idle) {
    // operator[] adds an entry when there is none, so the view cannot be const, and a test that
    // expects no label to have been set must check that before calling this helper.
    EXPECT_EQ(view.texts[IDC_FIRMWARE_UPDATE], idle ? kIdleText : kCancelText);
    for (int id : {IDC_COM_PORT, ID_DIALOG_OK, IDC_REGISTRATION_PORT, IDC_VERSION_REGISTRATION}) {
        EXPECT_EQ(view.enabled[id], idle) << "control " << id;
    }
    EXPECT_EQ(view.bSystemClose, idle);
    // count() looks without inserting, where enabled[...] would create the very entry whose
    // absence is checked. The button has to stay usable because it also carries the stop request.
    EXPECT_EQ(view.enabled.count(IDC_FIRMWARE_UPDATE), 0u);  // 1020 itself is never disabled
}

// One press of the update button: the state before it and the single complaint expected. In the
// table at most one of strMessageBox and strLog is filled, and bStarts is true only where both are
// empty.
struct CCheckCase {
    const char* name;
    int nChoice;   ///< entry chosen in list 1023, -1 for none
    int nComPort;  ///< m_nComPort at the press (after the choice)
    std::string strPath;
    std::uint32_t dwPeStart;
    std::uint32_t dwPeEnd;
    std::string strMessageBox;  ///< empty: none
    std::string strLog;
    bool bStarts;
    // GoogleTest finds this by argument-dependent lookup and prints the case's name in a failure
    // instead of its raw bytes.
    friend void PrintTo(const CCheckCase& c, std::ostream* os) { *os << c.name; }
};

// The fixture already brings in ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class CUpdateCheckTest : public CDialogFixture, public ::testing::WithParamInterface<CCheckCase> {};

TEST_P(CUpdateCheckTest, ChecksInTheirOrder) {
    const CCheckCase& c = GetParam();
    CCorvanelGUIDlg& dialog = Dialog();
    if (c.nChoice >= 0) {
        ChoosePort(c.nChoice);
    }
    // Set after the choice, because choosing an entry stores that entry's number here.
    // NoPortNumber relies on this: entry 0 is shown while the number is 0.
    dialog.m_nComPort = c.nComPort;
    // An empty strPath is still a list of one path and clears the stored one; an empty list would
    // leave the stored path alone.
    dialog.OnDropFiles({c.strPath});
    dialog.m_dwPeStart = c.dwPeStart;
    dialog.m_dwPeEnd = c.dwPeEnd;
    // Taken after the setup, so that only changes made by the press itself count.
    const std::map<int, bool> enabledBefore = m_view.enabled;

    dialog.OnFirmwareUpdate();

    if (c.strMessageBox.empty()) {
        EXPECT_TRUE(m_view.messageBoxes.empty());
    } else {
        ASSERT_EQ(m_view.messageBoxes.size(), 1u);
        EXPECT_EQ(m_view.messageBoxes[0].strText, c.strMessageBox);
        EXPECT_EQ(m_view.messageBoxes[0].eIcon, EMessageIcon::Warning);
    }
    EXPECT_EQ(m_view.strLog, c.strLog);
    EXPECT_EQ(m_started.size(), c.bStarts ? 1u : 0u);
    EXPECT_EQ(dialog.IsBusy(), c.bStarts);
    EXPECT_EQ(dialog.m_bWriting, c.bStarts ? 1 : 0);
    if (c.bStarts) {
        ExpectLook(m_view, false);
        EXPECT_EQ(m_view.nProgressLower, 0);
        EXPECT_EQ(m_view.nProgressUpper, 100);
        EXPECT_EQ(m_view.nProgress, 0);
        const CCommandThread& worker = *m_started[0];
        EXPECT_EQ(worker.m_nComPort, c.nComPort);
        EXPECT_EQ(worker.m_strFilePath, c.strPath);
        // Both starting cases use this window, so the bounds can be fixed values here.
        EXPECT_EQ(worker.m_dwAreaStart, 0xFFF80000u);
        EXPECT_EQ(worker.m_dwAreaEnd, 0xFFFFDFFFu);
        // The worker holds the address of the dialog's flag, not a copy. That is how clearing the
        // flag reaches a running write, and why the dialog must outlive its worker.
        EXPECT_EQ(worker.m_pbWriting, &dialog.m_bWriting);
    } else {
        EXPECT_EQ(m_view.enabled, enabledBefore);  // a failed check changes no state
        // No label was ever set, so the button still shows its template text.
        EXPECT_EQ(m_view.texts.count(IDC_FIRMWARE_UPDATE), 0u);
    }
}

// Message box text has no line end, while each line meant for the log ends in \r\n.
const std::string kNoTarget = "接続先が設定されていません。";
const std::string kSetPort = "COMポートを設定してください。\r\n";
const std::string kChooseFile = "アップデートファイルを選択してください。\r\n";
const std::string kOutsideRom =
    "ERR : アドレスは、ROMエリアを超えているか、または不正な値です。\r\n";
// 1 + 400 + 6 = 407 characters, more than the 260 of Windows' MAX_PATH, so a path cut to such a
// buffer would show up in the comparison.
const std::string kLongPath = "/" + std::string(400, 'p') + "/x.fwu";

// Each failing case spoils one input and keeps the rest good, so the complaint points to that
// input. For the window, 0xFFF90000 lies inside the accepted range and fails only because start
// equals end, 0xFFF7FFFF is one below the lowest start accepted here, and the reversed case swaps
// two bounds that pass in the right order.
INSTANTIATE_TEST_SUITE_P(
    Cases, CUpdateCheckTest,
    ::testing::Values(
        // No entry shown: only the message box, even with a port from the settings.
        CCheckCase{"NoEntryChosen", -1, 7, "/f.fwu", 0xFFF80000, 0xFFFFDFFF, kNoTarget, "", false},
        CCheckCase{"NoPortNumber", 0, 0, "/f.fwu", 0xFFF80000, 0xFFFFDFFF, "", kSetPort, false},
        CCheckCase{"NoFile", 0, 3, "", 0xFFF80000, 0xFFFFDFFF, "", kChooseFile, false},
        CCheckCase{"WindowStartEqualsEnd", 0, 3, "/f.fwu", 0xFFF90000, 0xFFF90000, "", kOutsideRom,
                   false},
        CCheckCase{"WindowBelowRom", 0, 3, "/f.fwu", 0xFFF7FFFF, 0xFFFFDFFF, "", kOutsideRom,
                   false},
        CCheckCase{"WindowReversed", 0, 3, "/f.fwu", 0xFFFFDFFF, 0xFFF80000, "", kOutsideRom,
                   false},
        CCheckCase{"AllGood", 1, 7, "/f.fwu", 0xFFF80000, 0xFFFFDFFF, "", "", true},
        // The path is handed over whole, however long.
        CCheckCase{"LongPathWhole", 0, 3, kLongPath, 0xFFF80000, 0xFFFFDFFF, "", "", true}),
    CByName());

// The button goes by the entry shown, not by the number kept from an earlier choice. Opening the
// list drops the shown entry, so the press ends in the message box.
TEST_F(CDialogUpdateTest, OpeningTheListWithoutAChoiceLeavesNoEntryForTheButton) {
    CCorvanelGUIDlg& dialog = Dialog();
    ChoosePort(1);
    dialog.OnDropdownComPort();  // opened and closed again without a choice
    dialog.OnFirmwareUpdate();
    ASSERT_EQ(m_view.messageBoxes.size(), 1u);
    EXPECT_EQ(m_view.messageBoxes[0].strText, kNoTarget);
    EXPECT_TRUE(m_started.empty());
}

TEST_F(CDialogUpdateTest, ThreeLooksOfButton1020AcrossTheFirstWrite) {
    CCorvanelGUIDlg& dialog = Dialog();
    EXPECT_EQ(m_view.texts.count(IDC_FIRMWARE_UPDATE), 0u);  // template text before
    ChoosePort(0);
    dialog.OnFirmwareUpdate();
    ExpectLook(m_view, false);
    // No worker runs here; the end message alone brings the controls back to idle.
    dialog.WindowProc(WM_CMD_END, 0, 0);
    ExpectLook(m_view, true);
    EXPECT_FALSE(dialog.IsBusy());
}

// Stopping takes two steps: the press clears m_bWriting, and only WM_CMD_END makes the dialog
// idle. Between the two the button keeps its cancel label and further presses have no effect, so a
// second worker cannot start beside the first.
TEST_F(CDialogUpdateTest, StopRequestAndPressesWhileTheWorkerStillRuns) {
    CCorvanelGUIDlg& dialog = Dialog();
    ChoosePort(0);
    dialog.OnFirmwareUpdate();
    ASSERT_EQ(m_started.size(), 1u);

    // A press of its own, not the second half of a double-click.
    Advance(std::chrono::milliseconds(500));
    dialog.OnFirmwareUpdate();  // the stop request adds no line of its own
    EXPECT_EQ(dialog.m_bWriting, 0);
    EXPECT_EQ(m_view.strLog, "");
    ExpectLook(m_view, false);

    // Stop requested, worker not yet ended: a press starts nothing and changes nothing.
    dialog.OnFirmwareUpdate();
    EXPECT_EQ(m_started.size(), 1u);
    EXPECT_EQ(dialog.m_bWriting, 0);
    EXPECT_EQ(m_view.strLog, "");
    EXPECT_TRUE(m_view.messageBoxes.empty());
    ExpectLook(m_view, false);

    // A stopped worker's two messages, in order: the cancel line first, then the end, which adds
    // the time line. The 500 ms advanced above show as 0 seconds because the span is kept in whole
    // seconds.
    dialog.WindowProc(WM_CMD_INFO, 32796, 0);
    dialog.WindowProc(WM_CMD_END, 0, 0);
    EXPECT_EQ(m_view.strLog, "キャンセルしました。\r\n【書込時間 : 0分0秒】\r\n");
    ExpectLook(m_view, true);

    // The clock has not moved since the last press, yet this one starts a write: the double-click
    // interval does not hold back a press made while idle.
    dialog.OnFirmwareUpdate();  // idle again: the next press starts the next write
    EXPECT_EQ(m_started.size(), 2u);
}

struct CSecondPressCase {
    const char* name;
    int nIntervalMs;     ///< the desktop's double-click interval
    int nSecondPressMs;  ///< when the second press comes after the one that started the write
    bool bStops;
    friend void PrintTo(const CSecondPressCase& c, std::ostream* os) { *os << c.name; }
};

// Presses the button twice at a set distance, then a third time, to find where a press begins to
// count as a stop request.
class CSecondPressTest : public CDialogFixture,
                         public ::testing::WithParamInterface<CSecondPressCase> {};

// The second click of a double-click (or a second key press as quick) must not stop the write
// the first one started; a press of its own stops it, however soon after the interval.
TEST_P(CSecondPressTest, StopsOnlyAsAPressOfItsOwn) {
    const CSecondPressCase& c = GetParam();
    m_view.doubleClickInterval = std::chrono::milliseconds(c.nIntervalMs);
    CCorvanelGUIDlg& dialog = Dialog();
    ChoosePort(0);
    dialog.OnFirmwareUpdate();
    ASSERT_EQ(m_started.size(), 1u);

    // The clock moves only between the presses, so nSecondPressMs is the exact distance between
    // them.
    Advance(std::chrono::milliseconds(c.nSecondPressMs));
    dialog.OnFirmwareUpdate();
    EXPECT_EQ(dialog.m_bWriting, c.bStops ? 0 : 1);
    EXPECT_EQ(m_started.size(), 1u);
    EXPECT_EQ(m_view.strLog, "");
    // The look is the same whether or not the press stopped the write; only m_bWriting tells the
    // two apart.
    ExpectLook(m_view, false);

    // A full interval after the second press, and so at least that long after the first:
    // JustInside presses at 0, 399 and 799 ms. The third press therefore stops a write that is
    // still going, and changes nothing where the second already stopped it.
    Advance(std::chrono::milliseconds(c.nIntervalMs));
    dialog.OnFirmwareUpdate();
    EXPECT_EQ(dialog.m_bWriting, 0);
    EXPECT_EQ(m_started.size(), 1u);
}

// The limit itself counts as outside: with 400 ms, a press at 399 is ignored and one at 400 stops.
// The pairs 600 of 900 and 250 of 200 show that the view's interval decides, not a fixed time.
INSTANTIATE_TEST_SUITE_P(Cases, CSecondPressTest,
                         ::testing::Values(CSecondPressCase{"SameInstant", 400, 0, false},
                                           CSecondPressCase{"JustInside", 400, 399, false},
                                           CSecondPressCase{"AtTheInterval", 400, 400, true},
                                           CSecondPressCase{"LongDesktopInterval", 900, 600, false},
                                           CSecondPressCase{"ShortDesktopInterval", 200, 250, true},
                                           CSecondPressCase{"MuchLater", 400, 30000, true}),
                         CByName());

// A message as the worker would send it, with the exact log text it must add. For WM_CMD_INFO and
// WM_CMD_ERROR wParam picks the text; for WM_CMD_COMERROR lParam carries the port number, so 5
// gives COM5.
struct CMessageCase {
    const char* name;
    unsigned nMessage;
    std::uintptr_t wParam;
    std::intptr_t lParam;
    std::string strLog;
    friend void PrintTo(const CMessageCase& c, std::ostream* os) { *os << c.name; }
};

class CWorkerMessageTest : public CDialogFixture,
                           public ::testing::WithParamInterface<CMessageCase> {};

TEST_P(CWorkerMessageTest, AppendsItsLine) {
    CCorvanelGUIDlg& dialog = Dialog();
    const CMessageCase& c = GetParam();
    // Sent with no write started: the line depends on the message alone, not on the dialog being
    // busy.
    dialog.WindowProc(c.nMessage, c.wParam, c.lParam);
    EXPECT_EQ(m_view.strLog, c.strLog);
}

// The last two cases must leave the log empty: an id without a text adds nothing, and 32776, which
// has a text, adds nothing under a message number that is not the worker's.
INSTANTIATE_TEST_SUITE_P(
    Cases, CWorkerMessageTest,
    ::testing::Values(
        CMessageCase{"Start", WM_CMD_INFO, 32775, 0,
                     "アップデートを開始します。 \r\nアップデート中... \r\n"},
        CMessageCase{"Success", WM_CMD_INFO, 32776, 0, "正常に終了しました。 \r\n"},
        CMessageCase{"Cancelled", WM_CMD_INFO, 32796, 0, "キャンセルしました。\r\n"},
        CMessageCase{"OutsideWindow", WM_CMD_INFO, 32798, 0, "ERR : アドレスはROM領域です。\r\n"},
        CMessageCase{"PortError", WM_CMD_COMERROR, 103, 5,
                     "ERR : COM5ポートに接続できません。\r\n"},
        CMessageCase{"FileOpen", WM_CMD_ERROR, 32787, 0, "ERR : ファイルオープンエラー\r\n"},
        CMessageCase{"Format", WM_CMD_ERROR, 32788, 0, "ERR : ファイルフォーマットエラー\r\n"},
        CMessageCase{"Send", WM_CMD_ERROR, 32789, 0, "ERR : データ送信エラー\r\n"},
        CMessageCase{"Receive", WM_CMD_ERROR, 32790, 0, "ERR : データ受信エラー\r\n"},
        CMessageCase{"Stopped", WM_CMD_ERROR, 32791, 0, "ERR : 書き込みプロセス停止\r\n"},
        CMessageCase{"Size", WM_CMD_ERROR, 32792, 0, "ERR : ファイルサイズエラー\r\n"},
        CMessageCase{"UnknownText", WM_CMD_ERROR, 4242, 0, ""},
        CMessageCase{"NotAWorkerMessage", 0x700, 32776, 0, ""}),
    CByName());

TEST_F(CDialogUpdateTest, ProgressMovesTheBarAndThePercentText) {
    CCorvanelGUIDlg& dialog = Dialog();
    // Entry 1 rather than 0, so that a list falling back to its first entry would be noticed
    // below.
    ChoosePort(1);
    dialog.OnFirmwareUpdate();
    // The percentage travels in lParam; wParam is 0 here.
    dialog.WindowProc(WM_CMD_PROGRESS, 0, 42);
    EXPECT_EQ(m_view.nProgress, 42);
    EXPECT_EQ(dialog.m_strPercent, "42%");
    // The load exchange keeps the chosen entry shown.
    EXPECT_EQ(m_view.selections[IDC_COM_PORT], 1);
    EXPECT_EQ(m_view.strLog, "");
}

struct CElapsedCase {
    const char* name;
    long long nSeconds;
    std::string strLine;
    friend void PrintTo(const CElapsedCase& c, std::ostream* os) { *os << c.name; }
};

class CElapsedTimeTest : public CDialogFixture,
                         public ::testing::WithParamInterface<CElapsedCase> {};

TEST_P(CElapsedTimeTest, EndOfWriteShowsTheSpanOnTheMonotonicClock) {
    CCorvanelGUIDlg& dialog = Dialog();
    ChoosePort(0);
    dialog.OnFirmwareUpdate();
    // Moves the fixture's clock, so even the 25-hour case takes no real time.
    Advance(std::chrono::seconds(GetParam().nSeconds));
    dialog.WindowProc(WM_CMD_END, 0, 0);
    EXPECT_EQ(m_view.strLog, GetParam().strLine);
    EXPECT_EQ(dialog.m_timeElapsed.count(), GetParam().nSeconds);
}

// 75 s is 1 minute 15. From one hour on, the hours appear and the seconds take two digits: 3725 =
// 3600 + 2 * 60 + 5 gives 1, 2 and 05. Minutes are not padded, and hours do not roll over into
// days: 90000 / 3600 = 25.
INSTANTIATE_TEST_SUITE_P(
    Cases, CElapsedTimeTest,
    ::testing::Values(CElapsedCase{"Zero", 0, "【書込時間 : 0分0秒】\r\n"},
                      CElapsedCase{"SeventyFive", 75, "【書込時間 : 1分15秒】\r\n"},
                      CElapsedCase{"HourTwoMinutesFive", 3725, "【書込時間 : 1時間2分05秒】\r\n"},
                      CElapsedCase{"TwentyFiveHours", 90000, "【書込時間 : 25時間0分00秒】\r\n"}),
    CByName());

struct CEntryCase {
    const char* name;
    std::string strEntry;
    int nPort;
    friend void PrintTo(const CEntryCase& c, std::ostream* os) { *os << c.name; }
};

class CPortChoiceTest : public CDialogFixture, public ::testing::WithParamInterface<CEntryCase> {};

// The choice alone must store the number and write the settings, exactly once and with no write
// started. Reading the file back proves that the number reached the disk.
TEST_P(CPortChoiceTest, TakesTheNumberAndSavesItAtOnce) {
    m_ports = {GetParam().strEntry};
    CCorvanelGUIDlg& dialog = Dialog();
    ChoosePort(0);
    EXPECT_EQ(dialog.m_nComPort, GetParam().nPort);
    EXPECT_EQ(m_nSettingsWrites, 1);
    EXPECT_EQ(ReadComPort(m_env.pathSettings), GetParam().nPort);
}

// The number comes from the last part in brackets: "Port (COM2) clone (COM14)" gives 14. The space
// before the bracket is optional, and one or two digits are read.
INSTANTIATE_TEST_SUITE_P(
    Cases, CPortChoiceTest,
    ::testing::Values(CEntryCase{"Template", "Stage Controller Usb Cdc Port(COM12)", 12},
                      CEntryCase{"Spaced", "Stage Controller Usb Cdc Port (COM3)", 3},
                      // "COM" earlier in the name does not mislead the number.
                      CEntryCase{"ComInName", "COM-Link Adapter (COM5)", 5},
                      CEntryCase{"TwoParts", "Port (COM2) clone (COM14)", 14}),
    CByName());

TEST_F(CDialogUpdateTest, SettingsAreWrittenAtAChoiceAndAtTheEndOfAWrite) {
    CCorvanelGUIDlg& dialog = Dialog();
    EXPECT_EQ(m_nSettingsWrites, 0);
    ChoosePort(1);
    EXPECT_EQ(m_nSettingsWrites, 1);
    // Starting a write saves nothing; the count moves again only at its end.
    dialog.OnFirmwareUpdate();
    EXPECT_EQ(m_nSettingsWrites, 1);
    // With the file gone, the 7 read below can only come from the save at the end of the write.
    std::filesystem::remove(m_env.pathSettings);
    dialog.WindowProc(WM_CMD_END, 0, 0);
    EXPECT_EQ(m_nSettingsWrites, 2);
    EXPECT_EQ(ReadComPort(m_env.pathSettings), 7);
}

// Pack=1 in the settings packs the writes from then on; the window itself never writes it.
TEST_F(CDialogUpdateTest, WritesArePackedOnlyWhileTheSettingsSayPackOne) {
    CCorvanelGUIDlg& dialog = Dialog();
    ChoosePort(1);
    const std::string chosen = SettingsText();
    // A worker goes when the next write starts: each is looked at before that.
    const auto packs = [&](const std::string& settings) {
        // Replaces the file while the dialog lives, so the press has to read the settings again to
        // notice the change.
        m_dir.Write("config/" + std::string(kSettingsFileName), settings);
        dialog.OnFirmwareUpdate();
        EXPECT_FALSE(m_started.empty());
        // EXPECT_FALSE does not leave the lambda, and ASSERT cannot be used in one that returns a
        // value, so emptiness is tested again before back().
        const bool packed = !m_started.empty() && m_started.back()->m_nPack != 0;
        // Ends the write, so that the next call's press starts a new one instead of asking this
        // one to stop.
        dialog.WindowProc(WM_CMD_END, 0, 0);
        return packed;
    };
    EXPECT_FALSE(packs(chosen));
    EXPECT_TRUE(packs(chosen + "Pack=1\n"));
    EXPECT_EQ(SettingsText(), chosen + "Pack=1\n");  // kept as it was, not written
    // Only the value 1 packs; another word counts as off, and the Pack=1 of the run before does
    // not linger.
    EXPECT_FALSE(packs(chosen + "Pack=yes\n"));
}

TEST_F(CDialogUpdateTest, SettingsThatCannotBeWrittenAreReportedOffTheLog) {
    // The path leads through a regular file, so neither the folder nor the settings file can be
    // created, whatever rights the tests run with.
    m_env.pathSettings = m_dir.Path() / "file" / kSettingsFileName;
    m_dir.Write("file", "a file where the folder should be");
    Dialog();
    ChoosePort(0);
    // The choice still holds in memory although saving it failed.
    EXPECT_EQ(Dialog().m_nComPort, 3);
    ASSERT_EQ(m_view.problems.size(), 1u);
    EXPECT_NE(m_view.problems[0].find("not saved"), std::string::npos);
    EXPECT_EQ(m_view.strLog, "");
}

TEST_F(CDialogUpdateTest, DropsTakeTheFirstPathWholeAndDuringAWriteOnlyTheNext) {
    CCorvanelGUIDlg& dialog = Dialog();
    dialog.OnDropFiles({"/data/first.fwu", "/data/second.fwu"});
    EXPECT_EQ(dialog.GetFirmwarePath(), "/data/first.fwu");
    // An empty drop keeps the path already held.
    dialog.OnDropFiles({});
    EXPECT_EQ(dialog.GetFirmwarePath(), "/data/first.fwu");

    ChoosePort(0);
    dialog.OnFirmwareUpdate();
    ASSERT_EQ(m_started.size(), 1u);
    dialog.OnDropFiles({"/data/during.fwu"});
    // The worker keeps the path it was started with; the new one waits for the next write.
    EXPECT_EQ(m_started[0]->m_strFilePath, "/data/first.fwu");
    dialog.WindowProc(WM_CMD_END, 0, 0);

    dialog.OnFirmwareUpdate();
    ASSERT_EQ(m_started.size(), 2u);
    EXPECT_EQ(m_started[1]->m_strFilePath, "/data/during.fwu");
}

// When the thread cannot be created no worker exists to send WM_CMD_END, so the dialog itself must
// return to idle within the press. For the same reason the log has the error number but no time
// line.
TEST_F(CDialogUpdateTest, AWorkerThatCannotStartIsReportedAndTheWindowIsIdle) {
    m_nStartError = EAGAIN;
    CCorvanelGUIDlg& dialog = Dialog();
    ChoosePort(0);
    dialog.OnFirmwareUpdate();
    EXPECT_EQ(m_view.strLog,
              "ERR：書き込みプロセスの開始に失敗しました。(" + std::to_string(EAGAIN) + ")\r\n");
    EXPECT_FALSE(dialog.IsBusy());
    EXPECT_EQ(dialog.m_bWriting, 0);
    ExpectLook(m_view, true);
    // Closing works again at once, since no write is left to wait for.
    dialog.OnCancel();
    EXPECT_EQ(m_view.endResult, ID_DIALOG_CANCEL);
}

// The whole path with a real thread: the worker fails to open the port, posts its error and end
// messages, and DeliverUntilEnd hands them to the dialog on the test's own thread.
TEST_F(CDialogUpdateTest, RealWorkerWhosePortCannotOpenEndsWithTheLineAndIdle) {
    m_bRealThreads = true;
    m_ports = {"Stage Controller Usb Cdc Port (COM5)"};
    CCorvanelGUIDlg& dialog = Dialog();
    ChoosePort(0);
    dialog.OnFirmwareUpdate();
    ASSERT_TRUE(m_view.DeliverUntilEnd(dialog));
    EXPECT_EQ(m_view.strLog, "ERR : COM5ポートに接続できません。\r\n【書込時間 : 0分0秒】\r\n");
    EXPECT_FALSE(dialog.IsBusy());
    ExpectLook(m_view, true);
}

TEST_F(CDialogUpdateTest, AFinishedWriteIsRecordedAndAFailedRecordStaysOutOfTheLog) {
    std::vector<CRunRecord> records;
    bool recordWorks = true;
    // Captures the locals by reference, so recordWorks can be switched between the writes, and
    // both writes must end before the test returns.
    m_env.fnRecordRun = [&](const CRunRecord& record) {
        records.push_back(record);
        return recordWorks ? CStatus() : CStatus(ECause::NoSpace, "disk full");
    };
    m_bRealThreads = true;
    m_ports = {"Stage Controller Usb Cdc Port (COM5)"};
    CCorvanelGUIDlg& dialog = Dialog();
    ChoosePort(0);
    dialog.OnFirmwareUpdate();
    ASSERT_TRUE(m_view.DeliverUntilEnd(dialog));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].strProgram, "CorvanelGUI");
    EXPECT_EQ(records[0].strOperation, "write");
    EXPECT_EQ(records[0].port.nCom, 5);
    EXPECT_EQ(records[0].strFilePath, "/work/line/BrindlecastFV01.033.fwu");
    EXPECT_EQ(records[0].nResult, 20);
    // The record holds the same text as the log line, without its \r\n.
    EXPECT_EQ(records[0].strResultText, "ERR : COM5ポートに接続できません。");
    EXPECT_TRUE(m_view.problems.empty());

    recordWorks = false;
    // The log goes on across writes, so the second run is compared as this text plus its own
    // lines.
    const std::string log = m_view.strLog;
    dialog.OnFirmwareUpdate();
    ASSERT_TRUE(m_view.DeliverUntilEnd(dialog));
    EXPECT_EQ(records.size(), 2u);
    // The first run left no problem, so this single one belongs to the failed record.
    ASSERT_EQ(m_view.problems.size(), 1u);
    EXPECT_NE(m_view.problems[0].find("disk full"), std::string::npos);
    // The log shows the run as without the failure, and nothing of the record.
    EXPECT_EQ(m_view.strLog,
              log + "ERR : COM5ポートに接続できません。\r\n【書込時間 : 0分0秒】\r\n");
    EXPECT_FALSE(dialog.IsBusy());
}

}  // namespace
}  // namespace corvanel::test
