/*
 * Opens the dialog over the recording view and checks what it shows, stores and returns, from
 * setup to each way of closing. The first Dialog() call opens the window, so settings files,
 * folders and replaced functions have to be in place before it. No worker thread runs here: a
 * write stays busy until the test itself passes WM_CMD_END to WindowProc, and elapsed time comes
 * from moving the fixture's clock.
 */
#include <ostream>
// Opening, the hidden values, the ways of ending and the about box.
#include <new>

#include "app/Settings.h"
#include "tests/ui/DialogFixture.h"
#include "ui/ControlIds.h"

namespace corvanel::test {
namespace {

using CDialogOpeningTest = CDialogFixture;

TEST_F(CDialogOpeningTest, OpensWithThePortFromTheSettingsButNoListShowsAnEntry) {
    ASSERT_TRUE(WriteComPort(m_env.pathSettings, 7));
    const std::string before = SettingsText();
    CCorvanelGUIDlg& dialog = Dialog();

    EXPECT_EQ(m_view.strCaption, "BrindlecastFV01.033");
    EXPECT_EQ(dialog.m_nComPort, 7);
    EXPECT_EQ(dialog.m_bWriting, 0);
    EXPECT_EQ(dialog.m_bInitialized, 1);
    EXPECT_TRUE(m_bOpened);
    EXPECT_EQ(m_view.strLog, "");
    EXPECT_TRUE(m_view.messageBoxes.empty());
    // COM7 is present, yet neither list shows it until the operator chooses.
    EXPECT_EQ(m_view.lists[IDC_COM_PORT], m_ports);
    EXPECT_EQ(m_view.selections[IDC_COM_PORT], -1);
    EXPECT_EQ(m_view.selections[IDC_REGISTRATION_PORT], -1);
    // The template text stays on button 1020 until the first write has ended.
    EXPECT_EQ(m_view.texts.count(IDC_FIRMWARE_UPDATE), 0u);
    EXPECT_FALSE(m_view.endResult.has_value());
    EXPECT_EQ(SettingsText(), before);
    // The direct WriteComPort call above bypasses the fixture's counter, so 0 means that opening
    // itself wrote nothing.
    EXPECT_EQ(m_nSettingsWrites, 0);
}

TEST_F(CDialogOpeningTest, WithoutSettingsFileThePortIsNoneAndNoFileIsMade) {
    CCorvanelGUIDlg& dialog = Dialog();
    EXPECT_EQ(dialog.m_nComPort, 0);
    // SettingsText is empty for a missing file and for an empty one; the write counter settles
    // that nothing was written.
    EXPECT_EQ(SettingsText(), "");
    EXPECT_EQ(m_nSettingsWrites, 0);
}

TEST_F(CDialogOpeningTest, TargetDescriptionAndHiddenValues) {
    const CCorvanelGUIDlg& dialog = Dialog();
    EXPECT_EQ(dialog.m_strDevice, "RX62N");
    EXPECT_EQ(dialog.m_strSeries, "R5F562N8");
    // Agrees with the address range below: 0xFFFFFFFF - 0xFFF80000 + 1 = 0x80000 bytes, which is
    // 512 KB.
    EXPECT_EQ(dialog.m_nRomSizeKB, 512);
    EXPECT_EQ(dialog.m_dwRomStart, 0xFFF80000u);
    EXPECT_EQ(dialog.m_dwRomEnd, 0xFFFFFFFFu);
    EXPECT_EQ(dialog.m_dwPeStart, 0xFFF80000u);
    // Ends 0x2000 bytes, or 8 KB, below the ROM end, so this range covers 504 KB of the 512.
    EXPECT_EQ(dialog.m_dwPeEnd, 0xFFFFDFFFu);
    EXPECT_EQ(dialog.m_nCheckPeAccess, 1);
    EXPECT_EQ(dialog.m_nCheckIgnoreError, 0);
    EXPECT_EQ(dialog.m_nCheckDebug, 0);
    EXPECT_EQ(dialog.m_nRadioMode, 0);
    EXPECT_EQ(dialog.m_strRomSize, "512Kbyte");
    EXPECT_EQ(dialog.m_strRomAddress, "ROM Address: 0xFFF80000 - 0xFFFFFFFF");
    EXPECT_EQ(dialog.m_strPercent, "");

    const CHiddenControls& hidden = dialog.GetHiddenControls();
    EXPECT_EQ(hidden.strDeviceEntries, std::vector<std::string>{"RX62N"});
    EXPECT_EQ(hidden.nDeviceSelection, 0);
    EXPECT_EQ(hidden.strSeriesEntries, std::vector<std::string>{"R5F562N8"});
    EXPECT_EQ(hidden.nSeriesSelection, 0);
    EXPECT_FALSE(hidden.bSeriesAreaEnabled);
    EXPECT_FALSE(hidden.bBlockEditEnabled);
    EXPECT_EQ(hidden.strPeStartText, "FFF80000");
    EXPECT_EQ(hidden.strPeEndText, "FFFFDFFF");
    EXPECT_EQ(hidden.strHiddenPortEntries, m_ports);
    EXPECT_EQ(hidden.nHiddenPortSelection, 0);  // the first entry, when there is one
    EXPECT_EQ(hidden.strCheckPortEntries, m_ports);
    EXPECT_FALSE(hidden.bCheckPanelShown);
}

struct CPathCase {
    const char* name;
    std::string strCurrentDir;
    std::string strExpected;
    friend void PrintTo(const CPathCase& c, std::ostream* os) { *os << c.name; }
};

class CDialogFirmwarePathTest : public CDialogFixture,
                                public ::testing::WithParamInterface<CPathCase> {};

TEST_P(CDialogFirmwarePathTest, IsTheWholeCurrentFolderAndTheFileNameJoinedOnce) {
    m_strCurrentDir = GetParam().strCurrentDir;
    EXPECT_EQ(Dialog().GetFirmwarePath(), GetParam().strExpected);
}

// 306 characters, and 330 once the separator and the file name are added; the path must come back
// uncut.
const std::string kDeepFolder = "/" + std::string(300, 'd') + "/work";

// One separator stands between folder and file name, whether or not the folder already ends in
// one. An empty folder gives an empty path, not the bare file name.
INSTANTIATE_TEST_SUITE_P(
    Cases, CDialogFirmwarePathTest,
    ::testing::Values(CPathCase{"Folder", "/work/line", "/work/line/BrindlecastFV01.033.fwu"},
                      CPathCase{"Root", "/", "/BrindlecastFV01.033.fwu"},
                      CPathCase{"TrailingSeparator", "/work/", "/work/BrindlecastFV01.033.fwu"},
                      CPathCase{"LongerThanOldBuffers", kDeepFolder,
                                kDeepFolder + "/BrindlecastFV01.033.fwu"},
                      CPathCase{"NoFolder", "", ""}),
    CByName());

// The settings are read while OnInitDialog runs, so the exception has to be caught within the
// dialog: an escaping one would end the test before its checks. The replacement must be in place
// before Dialog() builds and opens the window.
TEST_F(CDialogOpeningTest, FailedSetupShowsOneMessageAndEndsWithoutSaving) {
    m_env.fnReadComPort = [](const std::filesystem::path&) -> int { throw std::bad_alloc(); };
    CCorvanelGUIDlg& dialog = Dialog();

    ASSERT_EQ(m_view.messageBoxes.size(), 1u);
    EXPECT_EQ(m_view.messageBoxes[0].strText, "ERR : デバイス情報が無効です。\r\n");
    EXPECT_EQ(m_view.messageBoxes[0].eIcon, EMessageIcon::Error);
    EXPECT_EQ(dialog.m_bInitialized, 0);
    EXPECT_FALSE(m_bOpened);  // the view must not show the window
    EXPECT_EQ(m_view.endResult, ID_DIALOG_CANCEL);
    EXPECT_EQ(m_nSettingsWrites, 0);
    EXPECT_EQ(SettingsText(), "");
    EXPECT_TRUE(m_view.lists.empty());  // nothing after the failure was done
}

enum class EEnding { ExitButton, Escape, CloseBox };

struct CEndingCase {
    const char* name;
    EEnding eEnding;
    int nResult;
    bool bSaves;
    friend void PrintTo(const CEndingCase& c, std::ostream* os) { *os << c.name; }
};

class CDialogEndingTest : public CDialogFixture, public ::testing::WithParamInterface<CEndingCase> {
  protected:
    void End(CCorvanelGUIDlg& dialog) {
        switch (GetParam().eEnding) {
            case EEnding::ExitButton:
                dialog.OnExitButton();
                break;
            case EEnding::Escape:
                dialog.OnCancel();
                break;
            case EEnding::CloseBox:
                dialog.OnClose();
                break;
        }
    }
};

// The file holds 7 and the dialog 4, so the number read back tells whether the ending saved: 4
// after the close box, 7 after the exit button and Escape.
TEST_P(CDialogEndingTest, EndsWithItsResultAndSavesOnlyOnClose) {
    ASSERT_TRUE(WriteComPort(m_env.pathSettings, 7));
    CCorvanelGUIDlg& dialog = Dialog();
    dialog.m_nComPort = 4;  // as a finished write into COM4 may leave it, saved or not
    End(dialog);
    EXPECT_EQ(m_view.endResult, GetParam().nResult);
    EXPECT_EQ(ReadComPort(m_env.pathSettings), GetParam().bSaves ? 4 : 7);
}

// Each way of ending is tried three times: during the write, after the stop request and after the
// worker's end message. Only the last may succeed, because until then the worker still counts as
// running.
TEST_P(CDialogEndingTest, IsHeldOffWhileAWriteRuns) {
    CCorvanelGUIDlg& dialog = Dialog();
    ChoosePort(0);
    dialog.OnFirmwareUpdate();
    ASSERT_TRUE(dialog.IsBusy());
    // Taken after the start, so that only writes caused by the refused ending would change it.
    const int writes = m_nSettingsWrites;
    End(dialog);
    EXPECT_FALSE(m_view.endResult.has_value());
    EXPECT_EQ(m_nSettingsWrites, writes);

    Advance(std::chrono::seconds(1));
    dialog.OnFirmwareUpdate();  // the stop request: the window still may not end
    End(dialog);
    EXPECT_FALSE(m_view.endResult.has_value());

    dialog.WindowProc(WM_CMD_END, 0, 0);
    End(dialog);
    EXPECT_EQ(m_view.endResult, GetParam().nResult);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CDialogEndingTest,
    ::testing::Values(CEndingCase{"ExitButton", EEnding::ExitButton, ID_DIALOG_OK, false},
                      CEndingCase{"Escape", EEnding::Escape, ID_DIALOG_CANCEL, false},
                      CEndingCase{"CloseBox", EEnding::CloseBox, ID_DIALOG_CANCEL, true}),
    CByName());

// A stop signal or the session's end: idle, the window ends at once as its close does.
TEST_F(CDialogOpeningTest, QuitRequestWhileIdleEndsAsACloseDoes) {
    ASSERT_TRUE(WriteComPort(m_env.pathSettings, 7));
    CCorvanelGUIDlg& dialog = Dialog();
    // Differs from the stored 7, so reading back 4 proves that the quit request saved.
    dialog.m_nComPort = 4;
    dialog.OnQuitRequest();
    EXPECT_EQ(m_view.endResult, ID_DIALOG_CANCEL);
    EXPECT_EQ(ReadComPort(m_env.pathSettings), 4);
}

// During a write the request stops it like the cancel press and ends the window only after the
// worker's end message: the result and the time are logged, the run recorded, the port stored.
TEST_F(CDialogOpeningTest, QuitRequestDuringAWriteEndsTheWindowAfterTheWorkersEnd) {
    std::vector<CRunRecord> records;
    m_env.fnRecordRun = [&](const CRunRecord& record) {
        records.push_back(record);
        return CStatus();
    };
    CCorvanelGUIDlg& dialog = Dialog();
    ChoosePort(1);
    dialog.OnFirmwareUpdate();
    ASSERT_EQ(dialog.m_bWriting, 1);
    // Choosing the port may already have stored 7; with the file gone, the 7 read at the end can
    // only come from a save made after this point.
    std::filesystem::remove(m_env.pathSettings);

    dialog.OnQuitRequest();  // even at once after the start: it is no press of the button
    // The stop is requested but the worker has not ended: m_bWriting drops to 0 while IsBusy stays
    // true.
    EXPECT_EQ(dialog.m_bWriting, 0);
    EXPECT_TRUE(dialog.IsQuitRequested());
    dialog.OnQuitRequest();  // a second signal is the same request
    dialog.OnClose();
    // With a stop pending the button starts no second worker, as the single entry in m_started
    // shows.
    dialog.OnFirmwareUpdate();
    EXPECT_FALSE(m_view.endResult.has_value());
    EXPECT_TRUE(dialog.IsBusy());
    EXPECT_EQ(m_started.size(), 1u);
    EXPECT_EQ(m_view.strLog, "");

    dialog.WindowProc(WM_CMD_INFO, 32796, 0);
    EXPECT_FALSE(m_view.endResult.has_value());
    // The only clock movement in this test, so the logged writing time is 0 minutes 2 seconds.
    Advance(std::chrono::seconds(2));
    dialog.WindowProc(WM_CMD_END, 0, 0);
    EXPECT_EQ(m_view.strLog, "キャンセルしました。\r\n【書込時間 : 0分2秒】\r\n");
    EXPECT_EQ(m_view.endResult, ID_DIALOG_CANCEL);
    EXPECT_FALSE(dialog.IsBusy());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].strOperation, "write");
    EXPECT_EQ(ReadComPort(m_env.pathSettings), 7);
}

// The commands 0x0010, 0x0011 and 0x001F differ only in their low four bits and each opens the
// box, while 0x000F and 0x0020 lie just outside that group and are left to the caller. One box
// from the menu and three from the commands make 4.
TEST_F(CDialogOpeningTest, VersionInfoFromTheMenuAndFromSystemCommandsOfItsGroup) {
    CCorvanelGUIDlg& dialog = Dialog();
    dialog.OnVersionInfo();
    EXPECT_EQ(m_view.nAboutBoxes, 1);
    for (unsigned id : {0x0010u, 0x0011u, 0x001Fu}) {
        EXPECT_TRUE(dialog.OnSysCommand(id)) << id;
    }
    EXPECT_EQ(m_view.nAboutBoxes, 4);
    // Move, close and the like stay the platform's.
    for (unsigned id : {0x0020u, 0x000Fu, 0xF060u, 0xF010u}) {
        EXPECT_FALSE(dialog.OnSysCommand(id)) << id;
    }
    EXPECT_EQ(m_view.nAboutBoxes, 4);
}

}  // namespace
}  // namespace corvanel::test
