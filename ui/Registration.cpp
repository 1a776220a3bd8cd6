// Steps 5 and 6: the version registration, run as timed steps so that the window keeps
// painting and answering while it waits for the controller.
#include "registration/VersionRegistration.h"
#include "serial/ComName.h"
#include "serial/NormalModeLink.h"
#include "ui/ControlIds.h"
#include "ui/CorvanelGUIDlg.h"

void CCorvanelGUIDlg::OnVersionRegistration() {
    if (IsBusy()) {
        return;  // one dialogue with the controller at a time
    }
    m_pRegistrationLink = m_env.fnMakeNormalLink();
    m_pRegistration = std::make_unique<CVersionRegistration>(
        *m_pRegistrationLink, [this](const std::string& text) { AppendLog(text); });
    m_pRegistration->Announce();
    UpdateData(false);
    if (m_strRegistrationPortName.empty()) {
        m_pRegistration->FailNoPort();
        m_pRegistration.reset();
        m_pRegistrationLink.reset();
        return;
    }
    EnableRegistrationControls(false);
    UpdateData(false);
    m_strRegistrationPort = PortNameFromEntry(m_strRegistrationPortName);
    m_timeRegistrationStart = m_env.fnNow();
    const CVersionRegistration::CStep step = m_pRegistration->Start(m_strRegistrationPort);
    RegistrationStep(step.bDone, step.wait);
}

void CCorvanelGUIDlg::RegistrationStep(bool done, std::chrono::milliseconds wait) {
    if (done) {
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
            m_env.fnNow() - m_timeRegistrationStart);
        RecordRun(DescribeRegistration(*m_pRegistration, m_strRegistrationPort, "CorvanelGUI",
                                       elapsed.count()));
        m_pRegistration.reset();
        m_pRegistrationLink.reset();
        EnableRegistrationControls(true);
        if (m_bQuitRequested) {
            OnClose();
        }
        return;
    }
    m_view.ScheduleCall(wait, [this] {
        const CVersionRegistration::CStep step = m_pRegistration->Next();
        RegistrationStep(step.bDone, step.wait);
    });
}

void CCorvanelGUIDlg::EnableRegistrationControls(bool enable) {
    // Every control that takes keys: the focus waits in the log pane meanwhile.
    m_focus.EnableControls({IDC_COM_PORT, IDC_FIRMWARE_UPDATE, IDC_REGISTRATION_PORT,
                            IDC_VERSION_REGISTRATION, ID_DIALOG_OK},
                           enable);
    // The window holds a close off while the controller is being talked to, as during a
    // write: the Close item says so instead of doing nothing.
    m_view.EnableSystemClose(enable);
}
