// Where the keyboard focus goes when the dialog disables the control that has it (a write, a
// registration), and that it comes back after: the window is never left without one.
#include <memory>
#include <ostream>

#include "serial/NormalModeLink.h"
#include "tests/registration/ScriptedNormalLink.h"
#include "tests/ui/DialogFixture.h"
#include "ui/ControlIds.h"

namespace corvanel::test {
namespace {

using CExchange = CScriptedNormalLink::CExchange;

class CDialogFocusTest : public CDialogFixture {
  protected:
    CDialogFocusTest() {
        m_ports = {"Stage Controller Usb Cdc Port (COM3)"};
        // A controller that has the version already: two answers, no reset.
        m_env.fnMakeNormalLink = [this]() -> std::unique_ptr<INormalLink> {
            auto link = std::make_unique<CScriptedNormalLink>(
                std::vector<CExchange>{{"MODE?\r\n", "LOCAL\r\n"}, {"FV_FR:\r\n", "01.033\r\n"}});
            m_pLink = link.get();
            return link;
        };
    }

    /// Presses the write's or the registration's button with the focus on `focus`.
    void Press(bool registration, int focus) {
        CCorvanelGUIDlg& dialog = Dialog();
        m_view.Choose(registration ? IDC_REGISTRATION_PORT : IDC_COM_PORT, 0);
        if (!registration) {
            dialog.OnSelchangeComPort();
        }
        m_view.nFocus = focus;
        if (registration) {
            dialog.OnVersionRegistration();
        } else {
            dialog.OnFirmwareUpdate();
        }
        ASSERT_TRUE(dialog.IsBusy());
    }
    /// Runs the write or the registration to its end.
    void Finish(bool registration) {
        if (!registration) {
            Dialog().WindowProc(WM_CMD_END, 0, 0);
        }
        while (m_view.RunScheduled(
            [this](std::chrono::milliseconds wait) { m_pLink->Advance(wait); })) {
        }
        ASSERT_FALSE(Dialog().IsBusy());
    }

    CScriptedNormalLink* m_pLink = nullptr;  ///< the running registration's port
};

struct CFocusCase {
    const char* name;
    bool bRegistration;  ///< a registration, else a write
    int nBefore;         ///< the control that has the focus at the press
    int nDuring;         ///< where the focus is while the run goes on
    friend void PrintTo(const CFocusCase& c, std::ostream* os) { *os << c.name; }
};

class CFocusWayTest : public CDialogFocusTest, public ::testing::WithParamInterface<CFocusCase> {};

TEST_P(CFocusWayTest, MovesOnWhereTheDialogDisablesItAndComesBack) {
    const CFocusCase& c = GetParam();
    Press(c.bRegistration, c.nBefore);
    EXPECT_EQ(m_view.nFocus, c.nDuring);
    Finish(c.bRegistration);
    EXPECT_EQ(m_view.nFocus, c.nBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CFocusWayTest,
    ::testing::Values(
        // The update button stays enabled as the cancel button: its focus stays where it is.
        CFocusCase{"WriteFromTheUpdateButton", false, IDC_FIRMWARE_UPDATE, IDC_FIRMWARE_UPDATE},
        // The next enabled tab stop, round the Tab key's order.
        CFocusCase{"WriteFromList1023", false, IDC_COM_PORT, IDC_FIRMWARE_UPDATE},
        CFocusCase{"WriteFromTheExitButton", false, ID_DIALOG_OK, IDC_FIRMWARE_UPDATE},
        CFocusCase{"WriteFromList1050", false, IDC_REGISTRATION_PORT, IDC_FIRMWARE_UPDATE},
        // No tab stop is left: the log pane, which shows the run.
        CFocusCase{"RegistrationFromItsButton", true, IDC_VERSION_REGISTRATION, IDC_LOG},
        CFocusCase{"RegistrationFromTheExitButton", true, ID_DIALOG_OK, IDC_LOG},
        CFocusCase{"RegistrationFromTheUpdateButton", true, IDC_FIRMWARE_UPDATE, IDC_LOG}),
    CByName());

TEST_F(CDialogFocusTest, TheUpdateButtonsFocusIsNeverMoved) {
    Press(false, IDC_FIRMWARE_UPDATE);
    Finish(false);
    EXPECT_TRUE(m_view.focusMoves.empty());
}

// A click in the log pane during the run (to read or copy it) is the operator's choice: the
// focus stays there when the controls come back.
TEST_F(CDialogFocusTest, TheOperatorsOwnChoiceMeanwhileStays) {
    Press(false, IDC_COM_PORT);
    m_view.nFocus = IDC_LOG;
    Finish(false);
    EXPECT_EQ(m_view.nFocus, IDC_LOG);
}

TEST_F(CDialogFocusTest, AWorkerThatNeverStartedGivesTheFocusBack) {
    m_nStartError = 8;
    CCorvanelGUIDlg& dialog = Dialog();
    ChoosePort(0);
    m_view.nFocus = IDC_COM_PORT;
    dialog.OnFirmwareUpdate();
    EXPECT_FALSE(dialog.IsBusy());
    EXPECT_EQ(m_view.nFocus, IDC_COM_PORT);
}

// A write, then a registration, each from its button as Tab and Space reach them: the focus
// is on a control all along.
TEST_F(CDialogFocusTest, AWriteThenARegistrationByKeyboard) {
    Press(false, IDC_FIRMWARE_UPDATE);
    Finish(false);
    EXPECT_EQ(m_view.nFocus, IDC_FIRMWARE_UPDATE);
    Press(true, IDC_VERSION_REGISTRATION);
    EXPECT_EQ(m_view.nFocus, IDC_LOG);
    Finish(true);
    EXPECT_EQ(m_view.nFocus, IDC_VERSION_REGISTRATION);
    EXPECT_EQ(m_view.focusMoves, (std::vector<int>{IDC_LOG, IDC_VERSION_REGISTRATION}));
}

}  // namespace
}  // namespace corvanel::test
