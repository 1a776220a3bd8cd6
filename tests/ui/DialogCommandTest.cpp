// The message map: a control's number and notification reach their handler through the one
// entry both views call, and nothing else does.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "tests/registration/ScriptedNormalLink.h"
#include "tests/ui/DialogFixture.h"
#include "ui/ControlIds.h"

namespace {

using corvanel::test::CByName;
using corvanel::test::CDialogFixture;
using corvanel::test::CFakeDialogView;

struct CCommandCase {
    const char* name;
    int nId;
    ECommandEvent eEvent;
    /// What the handler leaves on the screen or in the dialog; empty for an unmapped pair.
    std::function<bool(const CFakeDialogView&, const CCorvanelGUIDlg&)> fnHandled;
    friend void PrintTo(const CCommandCase& c, std::ostream* os) { *os << c.name; }
};

class CDialogCommandTest : public CDialogFixture,
                           public ::testing::WithParamInterface<CCommandCase> {};

TEST_P(CDialogCommandTest, ReachesItsHandlerOnly) {
    // List 1050 shows no entry: a registration ends at its start, sending nothing.
    m_env.fnMakeNormalLink = []() -> std::unique_ptr<INormalLink> {
        return std::make_unique<corvanel::test::CScriptedNormalLink>(
            std::vector<corvanel::test::CScriptedNormalLink::CExchange>{});
    };
    CCorvanelGUIDlg& dialog = Dialog();
    m_view.Choose(IDC_COM_PORT, 1);  // shown in list 1023, not yet taken by the dialog
    const std::string logBefore = m_view.strLog;
    const std::map<int, int> refillsBefore = m_view.refills;
    const int portBefore = dialog.m_nComPort;

    const bool handled = dialog.OnCommand(GetParam().nId, GetParam().eEvent);

    if (!GetParam().fnHandled) {
        EXPECT_FALSE(handled);
        EXPECT_EQ(m_view.strLog, logBefore);
        EXPECT_EQ(m_view.refills, refillsBefore);
        EXPECT_EQ(m_view.nAboutBoxes, 0);
        EXPECT_TRUE(m_view.messageBoxes.empty());
        EXPECT_FALSE(m_view.endResult.has_value());
        EXPECT_EQ(dialog.m_nComPort, portBefore);
        return;
    }
    EXPECT_TRUE(handled);
    EXPECT_TRUE(GetParam().fnHandled(m_view, dialog));
}

bool Refilled(const CFakeDialogView& view, int id) {
    const auto found = view.refills.find(id);
    return found != view.refills.end() && found->second == 2;  // at opening, and now
}

INSTANTIATE_TEST_SUITE_P(
    MessageMap, CDialogCommandTest,
    ::testing::Values(
        CCommandCase{
            "VersionInfoMenu", ID_VERSION_INFO, ECommandEvent::Clicked,
            [](const CFakeDialogView& v, const CCorvanelGUIDlg&) { return v.nAboutBoxes == 1; }},
        // List 1023 shows an entry the dialog has not taken yet: the button asks for a port.
        CCommandCase{"UpdateButton", IDC_FIRMWARE_UPDATE, ECommandEvent::Clicked,
                     [](const CFakeDialogView& v, const CCorvanelGUIDlg& d) {
                         return d.m_bWriting == 0 &&
                                v.strLog == "COMポートを設定してください。\r\n";
                     }},
        CCommandCase{
            "PortChoice", IDC_COM_PORT, ECommandEvent::SelChange,
            [](const CFakeDialogView&, const CCorvanelGUIDlg& d) { return d.m_nComPort == 7; }},
        CCommandCase{"ExitButton", ID_DIALOG_OK, ECommandEvent::Clicked,
                     [](const CFakeDialogView& v, const CCorvanelGUIDlg&) {
                         return v.endResult == ID_DIALOG_OK;
                     }},
        CCommandCase{"Escape", ID_DIALOG_CANCEL, ECommandEvent::Clicked,
                     [](const CFakeDialogView& v, const CCorvanelGUIDlg&) {
                         return v.endResult == ID_DIALOG_CANCEL;
                     }},
        CCommandCase{"RegistrationButton", IDC_VERSION_REGISTRATION, ECommandEvent::Clicked,
                     [](const CFakeDialogView& v, const CCorvanelGUIDlg&) {
                         return v.strLog ==
                                "バージョン登録変更開始...\r\nERR : バージョン登録変更エラー"
                                "　接続先が設定されていません。\r\n";
                     }},
        CCommandCase{"UpdateListOpens", IDC_COM_PORT, ECommandEvent::DropDown,
                     [](const CFakeDialogView& v, const CCorvanelGUIDlg&) {
                         return Refilled(v, IDC_COM_PORT) && !Refilled(v, IDC_REGISTRATION_PORT);
                     }},
        CCommandCase{"RegistrationListOpens", IDC_REGISTRATION_PORT, ECommandEvent::DropDown,
                     [](const CFakeDialogView& v, const CCorvanelGUIDlg&) {
                         return Refilled(v, IDC_REGISTRATION_PORT) && !Refilled(v, IDC_COM_PORT);
                     }},
        // A choice in list 1050 does nothing by itself; the registration reads the list.
        CCommandCase{"RegistrationChoice", IDC_REGISTRATION_PORT, ECommandEvent::SelChange, {}},
        CCommandCase{"UpdateButtonDropDown", IDC_FIRMWARE_UPDATE, ECommandEvent::DropDown, {}},
        CCommandCase{"UnknownControl", 1021, ECommandEvent::Clicked, {}}),
    CByName());

}  // namespace
