/*
 * Binds each of the dialog's hooks to a real function, so the dialog itself calls no settings,
 * port or worker code directly. Default builds the whole set, and PortLister turns a port
 * catalogue into the list-entry hook. The hooks do their work when they are called, not while the
 * set is built.
 */
#include "ui/DialogEnvironment.h"

#include <system_error>

#include "app/Settings.h"
#include "serial/NormalModeLink.h"
#include "serial/PortCatalogue.h"
#include "writer/CommandThread.h"

std::function<std::vector<std::string>(std::string*)> CDialogEnvironment::PortLister(
    std::shared_ptr<IPortCatalogue> catalogue) {
    // The closure shares ownership of the catalogue, so it stays alive as long as some copy of the
    // lister does. Every call asks the catalogue again, and nothing is kept between calls.
    return [catalogue = std::move(catalogue)](std::string* problem) {
        std::vector<std::string> entries;
        for (const CPortInfo& port : catalogue->ListPorts(problem, nullptr)) {
            entries.push_back(port.EntryText());
        }
        return entries;
    };
}

CDialogEnvironment CDialogEnvironment::Default() {
    CDialogEnvironment environment;
    environment.pathSettings = DefaultSettingsPath();
    environment.fnReadComPort = [](const std::filesystem::path& file) { return ReadComPort(file); };
    environment.fnReadPack = [](const std::filesystem::path& file) {
        return ReadPackSetting(file);
    };
    environment.fnWriteComPort = [](const std::filesystem::path& file, int port) {
        return WriteComPort(file, port);
    };
    environment.fnListPorts = PortLister(SystemPortCatalogue());
    environment.fnCurrentDirectory = []() -> std::string {
        std::error_code ec;
        const std::filesystem::path dir = std::filesystem::current_path(ec);
        // UTF-8, as every path inside the program (on Windows string() would give the ANSI code
        // page, which cannot hold every folder name).
        const std::u8string text = ec ? std::u8string() : dir.u8string();
        // u8string() holds char8_t, which std::string cannot take directly, so the bytes are
        // copied one by one.
        return std::string(text.begin(), text.end());
    };
    environment.fnNow = [] { return std::chrono::steady_clock::now(); };
    environment.fnMakeWorker = [](IWorkerEventSink& sink) {
        return std::make_unique<CCommandThread>(sink);
    };
    environment.fnMakeNormalLink = []() -> std::unique_ptr<INormalLink> {
        return std::make_unique<CNormalModeLink>();
    };
    // The record's path is looked up at each run, whereas the settings path is fixed once above.
    environment.fnRecordRun = [](const CRunRecord& record) {
        return AppendRunRecord(DefaultRunRecordPath(), record);
    };
    environment.fnStartWorker = [](CCommandThread& worker) { return worker.Start(); };
    return environment;
}
