// corvanel station: many controllers updated at once, hands-free, each followed by its USB
// location through its mode switch, with a record per unit.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/Settings.h"
#include "cli/Commands.h"
#include "cli/ImageInput.h"
#include "cli/Options.h"
#include "cli/PackOption.h"
#include "cli/Station.h"
#include "cli/StationReport.h"
#include "cli/StationWork.h"
#include "cli/StopSignals.h"
#include "cli/ToolOutput.h"
#include "cli/ToolPlatform.h"
#include "serial/PortWatch.h"
#include "writer/ImageReader.h"
#include "writer/Results.h"

namespace {

enum EStationOption { kUpdateId, kNormalId, kUnits, kSkipCurrent, kPack, kJson, kNoRegister };

constexpr const char* kUsbIdNeeds = "VID:PID, four hex digits each (1209:0001)";

bool CheckUsbId(const std::string& value, std::string& problem) {
    CUsbId id;
    if (ParseUsbId(value, id)) {
        return true;
    }
    problem =
        std::string("a USB identity is ") + kUsbIdNeeds + ", not '" + TerminalText(value) + "'";
    return false;
}

bool CheckUnits(const std::string& value, std::string& problem) {
    char* end = nullptr;
    const unsigned long count = std::strtoul(value.c_str(), &end, 10);
    if (end != value.c_str() && *end == '\0' && value[0] != '-' && count >= 1 && count <= 100000) {
        return true;
    }
    problem = "--units needs a count from 1 to 100000";
    return false;
}

constexpr COptionSpec kStationOptions[] = {
    {kUpdateId, "--update-id", nullptr, "VID:PID", kUsbIdNeeds,
     "the controller's USB identity in update mode (needed)", 0, CheckUsbId},
    {kNormalId, "--normal-id", nullptr, "VID:PID", kUsbIdNeeds,
     "its identity in normal mode (needed; another than in update mode)", 0, CheckUsbId},
    {kUnits, "--units", nullptr, "N", "a count from 1 to 100000",
     "take N units, then end once each has its result and is unplugged;\n"
     "a unit that comes after that is told the station is closing",
     0, CheckUnits},
    {kSkipCurrent, "--skip-current", nullptr, nullptr, nullptr,
     "read the registered version of a unit that comes in normal mode\n"
     "first (FV_FR:): one at 01.033 is marked current and left alone"},
    PackOption(kPack,
               "contiguous short blocks joined into frames of up to N bytes\n"
               "(1 to 250; 57 when N is left out)"),
    {kJson, "--json", nullptr, nullptr, nullptr,
     "one JSON object per line and event on stdout, also on a terminal\n"
     "(without a terminal this is the output anyway)"},
    {kNoRegister, "--no-register", nullptr, nullptr, nullptr,
     "a unit is done once written: no registration, no read-back"},
};

constexpr const char* kStationMoreHelp =
    "\n"
    "The station watches every port and keeps one unit per USB location (corvanel ports\n"
    "shows each port's location and identity). A port with the update identity is written\n"
    "at once; after a good write the unit is waited for in normal mode at the same location,\n"
    "its version registered (01.033) and read back. A unit that comes in normal mode is told\n"
    "to enter update mode (F1 + Restart). A pulled cable or a failed write gets one\n"
    "automatic re-write once the unit is back in update mode; then it has failed. A unit is\n"
    "done when it is unplugged; its location is then free for the next one. Each unit's\n"
    "write and registration run on a worker of their own.\n"
    "\n"
    "On a terminal a live table shows one line per location (redrawn at most 10 times a\n"
    "second, in place; columns that do not fit a narrow terminal are left out); otherwise,\n"
    "or with --json, stdout holds only JSON lines: station, appeared, told, started,\n"
    "progress (every 10 %), phase, result, removed, summary. Each unit leaves one run\n"
    "record (operation \"station\", corvanel history shows it).\n"
    "\n"
    "Ctrl-C, SIGTERM and SIGHUP stop the station: running writes end at their next frame,\n"
    "registrations at their next step; each unit is recorded, the summary printed.\n"
    "\n"
    "Exit status: 0 every unit done or current; 1 a unit failed; 12 stopped by a request;\n"
    "4, 10, 13 the image is refused (as write); 21 it cannot be opened; 2 bad usage, also\n"
    "when the two identities are the same.\n";

const CCommandSpec kStationCommandSpec{
    "station",
    kStationOptions,
    EOperands::Optional,
    "FILE",
    "the image (default: BrindlecastFV01.033.fwu here), checked once;\n"
    "the same bytes go to every unit",
    "Updates many controllers at once, hands-free: writes each one that appears in update\n"
    "mode, follows it by its USB location through its restart, registers its version and\n"
    "reads it back, with a record per unit.\n",
    nullptr,
    kStationMoreHelp,
};

/// Checks the image once and keeps a private copy that every unit's write reads. False with
/// the exit status when it cannot be used.
bool PrepareImage(const std::string& given, CImageInput& input, CStationImage& image, int& status) {
    std::string problem;
    if (!input.Prepare(given, problem) || !input.KeepCopy(problem)) {
        std::fprintf(stderr, "%s: %s\n", kStationCommand, TerminalText(problem).c_str());
        status = kExitFileOpen;
        return false;
    }
    CImageReader reader(kWriteAreaStart, kWriteAreaEnd);
    if (!reader.Open(input.ReaderPath())) {
        std::fprintf(stderr, "%s: cannot open '%s': %s\n", kStationCommand,
                     TerminalText(input.Name()).c_str(),
                     TerminalText(ImageOpenProblem(input.ReaderPath(), errno)).c_str());
        status = kExitFileOpen;
        return false;
    }
    const int result = reader.CheckImage();
    if (result != kResultOk) {
        PrintImageNotes(input.Name(), RefusalNote(reader.GetRefusal(), reader.GetSize()), {});
        status = -result;
        return false;
    }
    PrintImageNotes(input.Name(), {}, reader.GetWarning());
    image.strReaderPath = input.ReaderPath();
    image.strRecordPath = input.RecordPath();
    image.strSha256 = reader.GetSha256Hex();
    image.nSize = reader.GetSize();
    return true;
}

/// The identities, checked: both given and not the same.
bool TakeIdentities(const CScannedOptions& options, CStationConfig& config) {
    if (!options.Has(kUpdateId) || !options.Has(kNormalId)) {
        std::fprintf(stderr,
                     "%s: --update-id and --normal-id are needed: the controller's USB identity "
                     "in each mode; 'corvanel ports' shows each port's identity and location\n",
                     kStationCommand);
        return false;
    }
    ParseUsbId(options.Value(kUpdateId), config.updateId);
    ParseUsbId(options.Value(kNormalId), config.normalId);
    if (UsbIdText(config.updateId) == UsbIdText(config.normalId)) {
        std::fprintf(stderr,
                     "%s: --update-id and --normal-id are both %s: the station could not tell "
                     "the modes apart; run 'corvanel ports' with a controller in update mode and "
                     "again in normal mode to read each identity\n",
                     kStationCommand, UsbIdText(config.updateId).c_str());
        return false;
    }
    return true;
}

}  // namespace

namespace {

bool AnyWriteRunning(const CStation& station) {
    for (const auto& unit : station.Units()) {
        if (unit->bBusy && unit->eState == EUnitState::Writing) {
            return true;
        }
    }
    return false;
}

int ExitStatus(const CStation& station) {
    if (station.StopRequested()) {
        return -kResultCancelled;
    }
    return station.Summary().nFailed > 0 ? 1 : 0;
}

/// The session: the watch's news and the workers' in one queue, handled on this thread, which
/// also draws the display; no phase runs here.
int RunSession(const CStationConfig& config, const CStationImage& image, bool json,
               const CStopSignals& signals) {
    using Clock = CStation::Clock;
    CStationReport report(json, MakeStationId(), image, config.nUnits);
    CStationQueue queue;
    CStationWork work(queue, signals, image);
    CStation station(config, work, report);
    const std::unique_ptr<IPortCatalogue> catalogue = SystemPortCatalogue();
    CPortWatch watch(*catalogue);
    watch.SetListener([&queue, &work](const CPortEvent& change) {
        if (change.eKind == CPortEvent::EKind::Appeared) {
            work.NoteAppeared(change.port.strLocation, change.port.strSerial);
        }
        CStationEvent event;
        event.eKind = change.eKind == CPortEvent::EKind::Appeared ? CStationEvent::EKind::Appeared
                                                                  : CStationEvent::EKind::Vanished;
        event.strLocation = change.port.strLocation;
        event.port = change.port;
        queue.Post(std::move(event));
    });
    report.Begin(config);
    watch.Start();
    for (;;) {
        CStationEvent event;
        if (queue.Take(event, std::chrono::milliseconds(50))) {
            Deliver(station, event, Clock::now());
        }
        const auto now = Clock::now();
        if (signals.StopRequested()) {
            station.RequestStop(now);
        }
        station.OnTick(now);
        report.Refresh(station, now);
        work.Reap();
        // A Ctrl-C that asks to end at once: every write has recorded its end by then.
        if (work.ForcedEndSignal() != 0 && !AnyWriteRunning(station)) {
            break;
        }
        if (station.IsOver()) {
            break;
        }
    }
    watch.Stop();
    report.End(station, Clock::now(), station.StopRequested());
    if (const int forced = work.ForcedEndSignal(); forced != 0) {
        CStopSignals::EndBySignal(forced);  // writes cut short still run
    }
    return ExitStatus(station);
}

}  // namespace

int RunStation(int argc, char** argv) {
    // Before anything else: a stop request from here on ends the session cleanly.
    CStopSignals signals;
    IgnoreBrokenPipe();
    CScannedOptions options;
    if (int status = 0; !ScanCommandLine(kStationCommandSpec, argc, argv, options, status)) {
        return status;
    }
    CStationConfig config;
    if (!TakeIdentities(options, config)) {
        return kExitUsage;
    }
    config.nUnits = options.Has(kUnits) ? std::atoi(options.Value(kUnits).c_str()) : 0;
    config.bSkipCurrent = options.Has(kSkipCurrent);
    config.bNoRegister = options.Has(kNoRegister);
    CImageInput input;
    CStationImage image;
    image.nPack = PackLimit(options, kPack);
    if (int status = 0; !PrepareImage(options.Operand(kFirmwareFileName), input, image, status)) {
        return status;
    }
    return RunSession(config, image, options.Has(kJson) || !IsTerminal(stdout), signals);
}
