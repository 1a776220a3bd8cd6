/*
 * Wires a dialog to its test surroundings: settings go through the real reading and writing
 * functions into a temporary folder, while ports, clock, current folder and start errors come from
 * fixture fields. The lambdas read those fields when called, so a test can change them between
 * steps. Replacements of the functions themselves belong before the first Dialog() call, which
 * builds and opens the dialog.
 */
#include "tests/ui/DialogFixture.h"

#include <filesystem>

#include "app/Settings.h"
#include "serial/SerialLink.h"

namespace corvanel::test {

CDialogFixture::CDialogFixture() {
    m_env.pathSettings = m_dir.Path() / "config" / kSettingsFileName;
    m_env.fnReadComPort = [](const std::filesystem::path& file) { return ReadComPort(file); };
    m_env.fnReadPack = [](const std::filesystem::path& file) { return ReadPackSetting(file); };
    m_env.fnWriteComPort = [this](const std::filesystem::path& file, int port) {
        ++m_nSettingsWrites;
        return WriteComPort(file, port);
    };
    m_env.fnListPorts = [this](std::string*) { return m_ports; };
    m_env.fnCurrentDirectory = [this] { return m_strCurrentDir; };
    m_env.fnNow = [this] { return m_now; };
    m_env.fnMakeWorker = [](IWorkerEventSink& sink) {
        // No port to be had: a worker that does run reports the port error and ends.
        CWriteHooks hooks;
        hooks.fnOpenPort = [](const CCommandThread&,
                              CPortFailure& failure) -> std::unique_ptr<ISerialLink> {
            failure.eCause = ESerialError::NotFound;
            return nullptr;
        };
        return std::make_unique<CCommandThread>(sink, hooks);
    };
    m_env.fnStartWorker = [this](CCommandThread& worker) {
        // A simulated failure returns before the worker is noted in m_started.
        if (m_nStartError != 0) {
            return CStatus(ECause::Io, "cannot start a thread", m_nStartError);
        }
        m_started.push_back(&worker);
        return m_bRealThreads ? worker.Start() : CStatus();
    };
}

CCorvanelGUIDlg& CDialogFixture::Dialog() {
    if (!m_pDialog) {
        m_pDialog = std::make_unique<CCorvanelGUIDlg>(m_view, m_env);
        m_bOpened = m_pDialog->OnInitDialog();
    }
    return *m_pDialog;
}

std::string CDialogFixture::SettingsText() const {
    std::error_code ec;
    // The error_code overload keeps a failed lookup from throwing; it then counts as no file.
    return std::filesystem::exists(m_env.pathSettings, ec) ? ReadFile(m_env.pathSettings)
                                                           : std::string();
}

void CDialogFixture::ChoosePort(int index) {
    // The view has to show the choice before the handler runs; the selection alone does not change
    // the dialog's port.
    m_view.Choose(1023, index);
    Dialog().OnSelchangeComPort();
}

}  // namespace corvanel::test
