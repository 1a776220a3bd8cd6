#include "ui/CorvanelGUIDlg.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <new>

#include "app/AsciiText.h"
#include "app/Settings.h"
#include "app/StringTable.h"
#include "registration/VersionRegistration.h"
#include "serial/NormalModeLink.h"
#include "ui/ControlIds.h"
#include "writer/CommandThread.h"

namespace {

constexpr const char* kPeStartText = "FFF80000";
constexpr const char* kPeEndText = "FFFFDFFF";
constexpr const char* kRomStartText = "FFF80000";

}  // namespace

CCorvanelGUIDlg::CCorvanelGUIDlg(IDialogView& view, CDialogEnvironment environment)
    : m_view(view), m_env(std::move(environment)) {}

CCorvanelGUIDlg::~CCorvanelGUIDlg() {
    if (m_pCommandThread) {
        // Only reached when the view let the window go under a write: stop it and wait, so
        // that the worker never outlives the flag it reads.
        m_bWriting = 0;
        m_pCommandThread->Join();
    }
}

bool CCorvanelGUIDlg::OnInitDialog() {
    UpdateData(true);
    m_bInitialized = 1;
    m_view.SetCaption(LoadText(IDS_CAPTION));
    CCommonProc::GetModuleDirectory(m_szModuleDir, 1);
    InitDialogData();
    if (m_bInitialized == 0) {
        return false;
    }
    UpdateData(true);
    return true;
}

bool CCorvanelGUIDlg::OnCommand(int id, ECommandEvent event) {
    struct CEntry {
        int nId;
        ECommandEvent eEvent;
        void (CCorvanelGUIDlg::*pHandler)();
    };
    static constexpr CEntry kMessageMap[] = {
        {ID_VERSION_INFO, ECommandEvent::Clicked, &CCorvanelGUIDlg::OnVersionInfo},
        {IDC_FIRMWARE_UPDATE, ECommandEvent::Clicked, &CCorvanelGUIDlg::OnFirmwareUpdate},
        {IDC_COM_PORT, ECommandEvent::SelChange, &CCorvanelGUIDlg::OnSelchangeComPort},
        {ID_DIALOG_OK, ECommandEvent::Clicked, &CCorvanelGUIDlg::OnExitButton},
        {IDC_VERSION_REGISTRATION, ECommandEvent::Clicked, &CCorvanelGUIDlg::OnVersionRegistration},
        {IDC_COM_PORT, ECommandEvent::DropDown, &CCorvanelGUIDlg::OnDropdownComPort},
        {IDC_REGISTRATION_PORT, ECommandEvent::DropDown,
         &CCorvanelGUIDlg::OnDropdownRegistrationPort},
        {ID_DIALOG_CANCEL, ECommandEvent::Clicked, &CCorvanelGUIDlg::OnCancel},
    };
    for (const CEntry& entry : kMessageMap) {
        if (entry.nId == id && entry.eEvent == event) {
            (this->*entry.pHandler)();
            return true;
        }
    }
    return false;
}

void CCorvanelGUIDlg::InitDialogData() {
    m_nComPort = 0;
    m_strSeries.clear();
    m_bWriting = 0;
    m_strDeviceList.clear();
    m_strSeriesKeys.clear();
    m_strSeriesNames.clear();
    m_nRomSizeKB = 0;
    m_nRadioMode = 0;
    m_hidden.strBlockEdit.clear();
    m_hidden.strPeStartText.clear();
    m_hidden.strPeEndText.clear();

    if (!LoadSettings()) {
        m_view.ShowMessageBox(LoadText(IDS_DEVICE_INFO_INVALID), EMessageIcon::Error);
        m_bInitialized = 0;
        OnClose();
        return;
    }

    m_hidden.strDeviceEntries = m_strDeviceList;
    m_hidden.nDeviceSelection = -1;
    for (std::size_t i = 0; i < m_strDeviceList.size(); ++i) {
        if (m_strDeviceList[i] == m_strDevice) {
            m_hidden.nDeviceSelection = static_cast<int>(i);
        }
    }
    m_hidden.strSeriesEntries = m_strSeriesNames;
    m_hidden.nSeriesSelection = -1;
    for (std::size_t i = 0; i < m_strSeriesKeys.size(); ++i) {
        if (m_strSeriesKeys[i] == m_strSeries) {
            m_hidden.nSeriesSelection = static_cast<int>(i);
        }
    }
    m_strRomSize = std::to_string(m_nRomSizeKB) + "Kbyte";
    if (m_nRadioMode <= 0) {
        m_hidden.bSeriesAreaEnabled = false;
        m_hidden.bBlockEditEnabled = false;
    }

    RefreshPortList(0);
    RefreshPortList(1);
    RefreshPortList(2);

    // The whole folder, joined with one separator: a cut or doubled path could name another
    // file than the operator's. No folder, no path: the update button then asks for a file.
    const std::string dir = m_env.fnCurrentDirectory ? m_env.fnCurrentDirectory() : std::string();
    if (dir.empty()) {
        m_strFirmwarePath.clear();
    } else {
        const char separator = static_cast<char>(std::filesystem::path::preferred_separator);
        m_strFirmwarePath =
            dir + (dir.back() == separator ? "" : std::string(1, separator)) + kFirmwareFileName;
    }

    m_hidden.bCheckPanelShown = false;
}

bool CCorvanelGUIDlg::LoadSettings() {
    try {
        m_hidden.strPeStartText = kPeStartText;
        m_hidden.strPeEndText = kPeEndText;
        m_dwPeStart = CCommonProc::HexToInt(kPeStartText);
        m_dwPeEnd = CCommonProc::HexToInt(kPeEndText);
        m_nCheckIgnoreError = 0;
        m_nComPort = m_env.fnReadComPort ? m_env.fnReadComPort(m_env.pathSettings) : 0;
        m_nRadioMode = 0;
        m_strDevice = "RX62N";
        m_strSeries = "R5F562N8";
        m_strDeviceList.push_back("RX62N");
        m_strSeriesKeys.push_back("R5F562N8");
        m_strSeriesNames.push_back("R5F562N8");
        m_nRomSizeKB = 512;
        m_dwRomStart = CCommonProc::HexToInt(kRomStartText);
        m_dwRomEnd = static_cast<std::uint32_t>(m_nRomSizeKB) * 1024u + m_dwRomStart - 1u;
        char text[64];
        std::snprintf(text, sizeof text, "ROM Address: 0x%s - 0x%08X", kRomStartText,
                      static_cast<unsigned>(m_dwRomEnd));
        m_strRomAddress = text;
        m_nCheckPeAccess = 1;
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool CCorvanelGUIDlg::SaveSettings() {
    const CStatus saved =
        m_env.fnWriteComPort ? m_env.fnWriteComPort(m_env.pathSettings, m_nComPort) : CStatus();
    if (!m_env.fnWriteComPort || !saved) {
        const std::string& error = saved.Text();
        m_view.ReportProblem("the port number was not saved in " + m_env.pathSettings.string() +
                             (error.empty() ? "" : ": " + error));
        return false;
    }
    return true;
}

void CCorvanelGUIDlg::UpdateData(bool bLoad) {
    if (bLoad) {
        SelectByPrefix(IDC_COM_PORT, m_strComPortName);
        SelectByPrefix(IDC_REGISTRATION_PORT, m_strRegistrationPortName);
        // The hidden list shows nothing; its selection is kept beside its entries.
        const int count = static_cast<int>(m_hidden.strHiddenPortEntries.size());
        m_hidden.nHiddenPortSelection =
            m_nHiddenPortIndex >= 0 && m_nHiddenPortIndex < count ? m_nHiddenPortIndex : -1;
        return;
    }
    m_strComPortName = m_view.GetListText(IDC_COM_PORT);
    m_strRegistrationPortName = m_view.GetListText(IDC_REGISTRATION_PORT);
}

void CCorvanelGUIDlg::SelectByPrefix(int id, const std::string& text) {
    if (text.empty()) {
        return;
    }
    const std::vector<std::string>& entries = GetListEntries(id);
    const auto found = std::find_if(entries.begin(), entries.end(), [&](const std::string& e) {
        return StartsWithNoCase(e, text);
    });
    if (found != entries.end()) {
        m_view.SelectListEntry(id, static_cast<int>(found - entries.begin()));
    }
}

const std::vector<std::string>& CCorvanelGUIDlg::GetListEntries(int id) const {
    switch (id) {
        case IDC_COM_PORT:
            return m_strComPortEntries;
        case IDC_REGISTRATION_PORT:
            return m_strRegistrationPortEntries;
        case IDC_HIDDEN_PORT:
            return m_hidden.strHiddenPortEntries;
        default:
            return m_hidden.strCheckPortEntries;
    }
}

void CCorvanelGUIDlg::AppendLog(const std::string& text) {
    m_view.AppendLog(text);
}

void CCorvanelGUIDlg::OnExitButton() {
    if (IsBusy()) {
        return;
    }
    UpdateData(false);
    m_view.EndDialog(ID_DIALOG_OK);
}

void CCorvanelGUIDlg::OnCancel() {
    // Escape must not end the window under a running write: the worker would be cut off in
    // the middle of the controller's flash.
    if (IsBusy()) {
        return;
    }
    m_view.EndDialog(ID_DIALOG_CANCEL);
}

void CCorvanelGUIDlg::OnClose() {
    if (IsBusy()) {
        return;
    }
    if (m_bInitialized != 0) {
        SaveSettings();
    }
    m_view.EndDialog(ID_DIALOG_CANCEL);
}

void CCorvanelGUIDlg::OnQuitRequest() {
    m_bQuitRequested = true;
    if (m_pCommandThread) {
        // Not cut off: the worker stops before its next frame and reports it, and the end of
        // the write ends the window after logging and recording the run.
        m_bWriting = 0;
        return;
    }
    // A registration ends at its next step, as the tool's does on a stop request: nothing more
    // is sent, but a version written is still followed by the reset. Its end ends the window.
    if (m_pRegistration) {
        m_pRegistration->Cancel();
        return;
    }
    OnClose();
}

void CCorvanelGUIDlg::OnVersionInfo() {
    m_view.ShowAboutBox();
}

bool CCorvanelGUIDlg::OnSysCommand(unsigned id) {
    if ((id & 0xFFF0u) == IDM_ABOUTBOX) {
        OnVersionInfo();
        return true;
    }
    return false;
}
