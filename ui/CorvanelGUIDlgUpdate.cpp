// The update procedure: button 1020, the port choice, dropped files and the worker's messages.
#include <cstdio>

#include "app/StringTable.h"
#include "serial/ComName.h"
#include "ui/ControlIds.h"
#include "ui/CorvanelGUIDlg.h"
#include "writer/CommandThread.h"
#include "writer/WorkerEventText.h"
#include "writer/WriteOutcome.h"

namespace {

constexpr const char* kNoPortChosen = "接続先が設定されていません。";
constexpr const char* kUpdateIdleText = "&ファームウェアアップデート";
constexpr const char* kUpdateCancelText = "&キャンセル";

}  // namespace

void CCorvanelGUIDlg::OnFirmwareUpdate() {
    UpdateData(false);
    if (m_strComPortName.empty()) {
        m_view.ShowMessageBox(kNoPortChosen, EMessageIcon::Warning);
        return;
    }
    if (m_bWriting == 1) {
        // The second press of a double-click belongs to the press that started the write: taken
        // as the stop request, it would cut the write short just after the controller erased
        // its flash. A stop request is a press of its own.
        if (m_env.fnNow() - m_timeStartPress < m_view.DoubleClickInterval()) {
            return;
        }
        m_bWriting = 0;  // the stop request: the worker sees it before its next frame
        return;
    }
    // Stop requested, worker still running: one worker at a time, and it keeps the port.
    if (IsBusy()) {
        return;
    }
    if (m_nComPort == 0) {
        AppendLog(LoadText(IDS_SET_COM_PORT));
        return;
    }
    if (m_strFirmwarePath.empty()) {
        AppendLog(LoadText(IDS_SELECT_UPDATE_FILE));
        return;
    }
    const bool inRom = m_dwRomStart <= m_dwPeStart && m_dwPeStart <= m_dwRomEnd &&
                       m_dwRomStart <= m_dwPeEnd && m_dwPeEnd <= m_dwRomEnd &&
                       m_dwPeStart < m_dwPeEnd;
    if (!inRom) {
        AppendLog(LoadText(IDS_WINDOW_OUTSIDE_ROM));
        return;
    }

    m_timeStartPress = m_env.fnNow();
    EnableControls(false);
    m_view.SetProgressRange(0, 100);
    m_view.SetProgress(0);
    m_bWriting = 1;
    m_pCommandThread = m_env.fnMakeWorker(m_view.WorkerSink());
    m_pCommandThread->m_pbWriting = &m_bWriting;
    m_pCommandThread->m_strFilePath = m_strFirmwarePath;  // whole: a cut path names another file
    m_pCommandThread->m_nComPort = m_nComPort;
    m_pCommandThread->m_dwAreaStart = m_dwPeStart;
    m_pCommandThread->m_dwAreaEnd = m_dwPeEnd;
    m_pCommandThread->m_nPack = m_env.fnReadPack ? m_env.fnReadPack(m_env.pathSettings) : 0;
    if (!StartWorker()) {
        return;
    }
    m_timeStart = m_env.fnNow();
}

bool CCorvanelGUIDlg::StartWorker() {
    const CStatus started = m_env.fnStartWorker(*m_pCommandThread);
    if (started) {
        return true;
    }
    // A worker that never ran posts no end message: report it and go back to idle here.
    m_pCommandThread.reset();
    m_bWriting = 0;
    AppendLog(FormatText(IDS_WORKER_START_FAILED, started.Code()));
    EnableControls(true);
    return false;
}

void CCorvanelGUIDlg::OnSelchangeComPort() {
    UpdateData(false);
    m_nComPort = ComNumberFromEntry(m_strComPortName);
    SaveSettings();
}

void CCorvanelGUIDlg::OnDropdownComPort() {
    RefreshPortList(0);
}

void CCorvanelGUIDlg::OnDropdownRegistrationPort() {
    RefreshPortList(1);
}

void CCorvanelGUIDlg::OnDropFiles(const std::vector<std::string>& paths) {
    // A running worker keeps the path it was given; this one is for the next write.
    if (!paths.empty()) {
        m_strFirmwarePath = paths.front();
    }
}

void CCorvanelGUIDlg::EnableControls(bool enable) {
    m_view.SetControlText(IDC_FIRMWARE_UPDATE, enable ? kUpdateIdleText : kUpdateCancelText);
    m_focus.EnableControls(
        {IDC_COM_PORT, ID_DIALOG_OK, IDC_REGISTRATION_PORT, IDC_VERSION_REGISTRATION}, enable);
    m_view.EnableSystemClose(enable);
}

void CCorvanelGUIDlg::WindowProc(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    switch (message) {
        case WM_CMD_PROGRESS: {
            const int percent = static_cast<int>(lParam);
            m_view.SetProgress(percent);
            m_strPercent = std::to_string(percent) + "%";
            UpdateData(true);
            break;
        }
        case WM_CMD_END:
            EndOfWrite();
            break;
        default:
            // Errors, notices and the port error: the line the message stands for.
            if (const std::string text = WorkerEventText({message, wParam, lParam});
                !text.empty()) {
                AppendLog(text);
            }
            break;
    }
}

void CCorvanelGUIDlg::EndOfWrite() {
    const auto elapsed = m_env.fnNow() - m_timeStart;
    m_timeElapsed = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
    AppendLog(FormatElapsedTime(m_timeElapsed.count()));
    m_bWriting = 0;
    if (m_pCommandThread) {
        // The end message is the worker's last act: the join is only the thread's exit.
        m_pCommandThread->Join();
        RecordRun(
            DescribeWrite(*m_pCommandThread, "CorvanelGUI",
                          std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));
        m_pCommandThread.reset();
    }
    EnableControls(true);
    SaveSettings();
    if (m_bQuitRequested) {
        m_view.EndDialog(ID_DIALOG_CANCEL);  // the port was stored just now, as a close stores it
    }
}

void CCorvanelGUIDlg::RecordRun(const CRunRecord& record) {
    // The record is the maintainer's, not the operator's: a failure never reaches the log.
    if (!m_env.fnRecordRun) {
        return;
    }
    if (const CStatus recorded = m_env.fnRecordRun(record); !recorded) {
        m_view.ReportProblem("the run was not recorded: " + recorded.Text());
    }
}
