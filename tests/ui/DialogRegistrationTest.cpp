#include <ostream>
// Steps 5 and 6 in the window: the registration runs as timed steps, its lines appear as they
// happen, and the controls it disables come back on every way out.
#include "app/Settings.h"
#include "serial/NormalModeLink.h"
#include "tests/registration/ScriptedNormalLink.h"
#include "tests/ui/DialogFixture.h"
#include "ui/ControlIds.h"

namespace corvanel::test {
namespace {

using CExchange = CScriptedNormalLink::CExchange;

const std::string kStart = "バージョン登録変更開始...\r\n";
const int kControls[] = {IDC_COM_PORT, IDC_FIRMWARE_UPDATE, IDC_REGISTRATION_PORT,
                         IDC_VERSION_REGISTRATION, ID_DIALOG_OK};

/// The dialog's port for a registration: the test's controller, which outlives the run so
/// that the test can look at it afterwards.
class CBorrowedLink : public INormalLink {
  public:
    explicit CBorrowedLink(INormalLink& link) : m_link(link) {}
    int Open(const std::string& portName) override { return m_link.Open(portName); }
    int BytesWaiting() override { return m_link.BytesWaiting(); }
    int ReadExactly(std::uint8_t* buffer, int length) override {
        return m_link.ReadExactly(buffer, length);
    }
    int Write(const std::uint8_t* bytes, int length) override {
        return m_link.Write(bytes, length);
    }
    void Close() override { m_link.Close(); }

  private:
    INormalLink& m_link;
};

class CDialogRegistrationTest : public CDialogFixture {
  protected:
    /// The controller the next registration talks to.
    CScriptedNormalLink& Controller(std::vector<CExchange> script, bool openFails = false) {
        m_pController = std::make_unique<CScriptedNormalLink>(std::move(script), openFails);
        m_pLink = m_pController.get();
        m_env.fnMakeNormalLink = [this]() -> std::unique_ptr<INormalLink> {
            return std::make_unique<CBorrowedLink>(*m_pLink);
        };
        m_env.fnRecordRun = [this](const CRunRecord& record) {
            m_records.push_back(record);
            return CStatus();
        };
        return *m_pLink;
    }
    /// Runs the scheduled steps to the end, the controller's clock keeping pace.
    void RunToEnd() {
        while (m_view.RunScheduled(
            [this](std::chrono::milliseconds wait) { m_pLink->Advance(wait); })) {
        }
    }
    void ExpectControls(bool enabled) {
        for (int id : kControls) {
            EXPECT_EQ(m_view.enabled.count(id) == 1 && m_view.enabled[id], enabled)
                << "control " << id;
        }
    }

    std::unique_ptr<CScriptedNormalLink> m_pController;
    std::vector<CRunRecord> m_records;
    CScriptedNormalLink* m_pLink = nullptr;
};

TEST_F(CDialogRegistrationTest, NoEntryLogsTwoLinesAndTouchesNothing) {
    Controller({});
    CCorvanelGUIDlg& dialog = Dialog();
    dialog.OnVersionRegistration();
    EXPECT_EQ(m_view.strLog,
              kStart + "ERR : バージョン登録変更エラー　接続先が設定されていません。\r\n");
    EXPECT_TRUE(m_view.enabled.empty());
    EXPECT_TRUE(m_view.scheduled.empty());
    EXPECT_TRUE(m_pLink->strOpened.empty());
    EXPECT_FALSE(dialog.IsBusy());
    EXPECT_TRUE(m_records.empty());  // nothing was tried: no run to record
}

TEST_F(CDialogRegistrationTest, LinesAppearAsTheStepsHappenAndTheWindowWaitsOnTimers) {
    m_ports = {"Stage Controller Usb Cdc Port (COM12)"};
    CScriptedNormalLink& controller = Controller({{"MODE?\r\n", "LOCAL\r\n"},
                                                  {"FV_FR:\r\n", "01.032\r\n"},
                                                  {"FV_FS:01.033\r\n", "01.033\r\n"}});
    CCorvanelGUIDlg& dialog = Dialog();
    m_view.Choose(IDC_REGISTRATION_PORT, 0);

    dialog.OnVersionRegistration();
    EXPECT_EQ(controller.strOpened, "COM12");
    EXPECT_EQ(m_view.strLog, kStart);
    ExpectControls(false);
    EXPECT_TRUE(dialog.IsBusy());

    // Meanwhile the window holds Escape and its close off, its Close item greyed as during a
    // write; the about box opens.
    EXPECT_EQ(m_view.bSystemClose, false);
    dialog.OnCancel();
    dialog.OnClose();
    EXPECT_FALSE(m_view.endResult.has_value());
    dialog.OnVersionInfo();
    EXPECT_EQ(m_view.nAboutBoxes, 1);

    m_view.RunScheduled([&](auto wait) { controller.Advance(wait); });  // MODE? answered
    m_view.RunScheduled([&](auto wait) { controller.Advance(wait); });  // version read
    m_view.RunScheduled([&](auto wait) { controller.Advance(wait); });  // write confirmed
    EXPECT_EQ(
        m_view.strLog,
        kStart +
            "ファームウェアバージョンの変更が正常に終了しました。\r\nコントローラをリセットします。"
            "\r\nリセット中...\r\n");
    ExpectControls(false);
    RunToEnd();
    EXPECT_EQ(
        m_view.strLog,
        kStart +
            "ファームウェアバージョンの変更が正常に終了しました。\r\nコントローラをリセットします。"
            "\r\nリセット中...\r\nコントローラをリセットしました。\r\n");
    EXPECT_EQ(m_view.bSystemClose, true);
    EXPECT_EQ(m_view.delays, (std::vector<long>{200, 200, 200, 4500}));
    ASSERT_EQ(m_records.size(), 1u);
    EXPECT_EQ(m_records[0].strProgram, "CorvanelGUI");
    EXPECT_EQ(m_records[0].strOperation, "register");
    EXPECT_EQ(m_records[0].port.nCom, 12);
    EXPECT_EQ(m_records[0].strVersionRead, "01.032");
    EXPECT_EQ(m_records[0].strVersionWritten, "01.033");
    EXPECT_EQ(m_records[0].nResult, 0);
    ExpectControls(true);
    EXPECT_FALSE(dialog.IsBusy());
    EXPECT_FALSE(controller.m_bOpen);
    dialog.OnCancel();
    EXPECT_EQ(m_view.endResult, ID_DIALOG_CANCEL);
}

// A stop signal during a registration: the run ends at its next step, is recorded as
// cancelled, and then the window ends as a close does.
TEST_F(CDialogRegistrationTest, QuitRequestEndsTheRunAtItsNextStepThenTheWindow) {
    m_ports = {"Stage Controller Usb Cdc Port (COM12)"};
    CScriptedNormalLink& controller = Controller({{"MODE?\r\n", "LOCAL\r\n"},
                                                  {"FV_FR:\r\n", "01.032\r\n"},
                                                  {"FV_FS:01.033\r\n", "01.033\r\n"}});
    CCorvanelGUIDlg& dialog = Dialog();
    dialog.m_nComPort = 5;
    m_view.Choose(IDC_REGISTRATION_PORT, 0);
    dialog.OnVersionRegistration();
    m_view.RunScheduled([&](auto wait) { controller.Advance(wait); });  // MODE? answered

    dialog.OnQuitRequest();
    EXPECT_FALSE(m_view.endResult.has_value());
    EXPECT_TRUE(dialog.IsBusy());
    RunToEnd();
    EXPECT_TRUE(m_view.strLog.ends_with("バージョン登録変更をキャンセルしました。\r\n"))
        << m_view.strLog;
    EXPECT_EQ(m_view.strLog.find("FV_FS"), std::string::npos);
    ASSERT_EQ(m_records.size(), 1u);
    EXPECT_EQ(m_records[0].nResult, 12);
    EXPECT_EQ(m_records[0].strVersionWritten, "");
    EXPECT_FALSE(controller.m_bOpen);
    EXPECT_EQ(m_view.endResult, ID_DIALOG_CANCEL);
    EXPECT_EQ(ReadComPort(m_env.pathSettings), 5);  // stored as a close stores it
}

// A quit request that comes once the controller has confirmed the version, in the wait after
// the version write: the version is registered, so the run ends as registered, reset as always,
// and then the window ends.
TEST_F(CDialogRegistrationTest, QuitRequestAfterAConfirmedVersionEndsRegistered) {
    m_ports = {"Stage Controller Usb Cdc Port (COM12)"};
    CScriptedNormalLink& controller = Controller({{"MODE?\r\n", "LOCAL\r\n"},
                                                  {"FV_FR:\r\n", "01.032\r\n"},
                                                  {"FV_FS:01.033\r\n", "01.033\r\n"}});
    CCorvanelGUIDlg& dialog = Dialog();
    m_view.Choose(IDC_REGISTRATION_PORT, 0);
    dialog.OnVersionRegistration();
    for (int step = 0; step < 2; ++step) {  // MODE? and FV_FR: answered, FV_FS: sent
        m_view.RunScheduled([&](auto wait) { controller.Advance(wait); });
    }
    ASSERT_EQ(controller.strSent.back(), "FV_FS:01.033\r\n");

    dialog.OnQuitRequest();
    RunToEnd();
    EXPECT_EQ(m_view.strLog.find("キャンセル"), std::string::npos) << m_view.strLog;
    EXPECT_TRUE(
        m_view.strLog.ends_with("ファームウェアバージョンの変更が正常に終了しました。\r\n"
                                "コントローラをリセットします。\r\nリセット中...\r\n"
                                "コントローラをリセットしました。\r\n"))
        << m_view.strLog;
    EXPECT_EQ(controller.strSent.back(), "RESET:\r\n");
    ASSERT_EQ(m_records.size(), 1u);
    EXPECT_EQ(m_records[0].nResult, 0);
    EXPECT_EQ(m_records[0].strVersionWritten, "01.033");
    EXPECT_EQ(m_view.endResult, ID_DIALOG_CANCEL);
}

struct CWayOutCase {
    const char* name;
    std::vector<CExchange> script;
    bool bOpenFails;
    std::string strLastLine;
    friend void PrintTo(const CWayOutCase& c, std::ostream* os) { *os << c.name; }
};

class CRegistrationWayOutTest : public CDialogRegistrationTest,
                                public ::testing::WithParamInterface<CWayOutCase> {};

TEST_P(CRegistrationWayOutTest, ControlsComeBack) {
    m_ports = {"Stage Controller Usb Cdc Port (COM4)"};
    Controller(GetParam().script, GetParam().bOpenFails);
    CCorvanelGUIDlg& dialog = Dialog();
    m_view.Choose(IDC_REGISTRATION_PORT, 0);
    m_view.nFocus = IDC_VERSION_REGISTRATION;  // the click gave it the focus
    dialog.OnVersionRegistration();
    RunToEnd();
    ExpectControls(true);
    EXPECT_EQ(m_view.nFocus, IDC_VERSION_REGISTRATION);
    EXPECT_FALSE(dialog.IsBusy());
    EXPECT_FALSE(m_pLink->m_bOpen);
    const std::string& log = m_view.strLog;
    EXPECT_EQ(log.substr(log.size() - GetParam().strLastLine.size()), GetParam().strLastLine);
}

const std::string kNoCommunication =
    "ERR : バージョン登録変更エラー　通信が開始できませんでした。\r\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, CRegistrationWayOutTest,
    ::testing::Values(CWayOutCase{"OpenFails", {}, true, kNoCommunication},
                      CWayOutCase{
                          "NoAnswer", {{"MODE?\r\n", std::nullopt}}, false, kNoCommunication},
                      CWayOutCase{"AlreadyCurrent",
                                  {{"MODE?\r\n", "LOCAL\r\n"}, {"FV_FR:\r\n", "01.033\r\n"}},
                                  false,
                                  "ファームウェアバージョンの変更は必要ありません。\r\n"},
                      CWayOutCase{"Refused",
                                  {{"MODE?\r\n", "LOCAL\r\n"},
                                   {"FV_FR:\r\n", "01.000\r\n"},
                                   {"FV_FS:01.033\r\n", "ERROR\r\n"}},
                                  false,
                                  "コントローラをリセットしました。\r\n"}),
    CByName());

}  // namespace
}  // namespace corvanel::test
