#include "cli/StationReport.h"

#include <cstdio>

#include "app/PlatformFile.h"
#include "app/TextEscape.h"
#include "cli/RegisterPhase.h"
#include "cli/ToolOutput.h"
#include "cli/ToolPlatform.h"
#include "cli/UpdateRecord.h"
#include "writer/Results.h"

namespace {

std::string OrNull(const std::string& text) {
    return text.empty() ? "null" : JsonBytesString(text);
}

std::int64_t Milliseconds(std::chrono::steady_clock::duration span) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(span).count();
}

/// The unit's own exit status in its record: as a write's (0 done or current, 12 stopped), 1
/// failed.
int UnitStatus(EUnitResult result) {
    switch (result) {
        case EUnitResult::Done:
        case EUnitResult::Current:
            return 0;
        case EUnitResult::Stopped:
            return -kResultCancelled;
        case EUnitResult::Failed:
        case EUnitResult::None:
            break;
    }
    return 1;
}

}  // namespace

CRunRecord DescribeStationUnit(const CStationUnit& unit, const CStationImage& image,
                               const std::string& stationId) {
    // The unit's last write as an update's, when it had one; its registration added as an
    // update adds it.
    const bool wrote = unit.writeRecord.writePhase.bRan;
    CRunRecord record = unit.writeRecord;
    if (!wrote) {
        record.port = {unit.port.nCom, unit.port.strDevice, unit.port.strSerial};
        record.bFileRead = true;
        record.nFileSize = image.nSize;
        record.strFileSha256 = image.strSha256;
        record.nPack = image.nPack;
        record.bFramesKnown = false;
    }
    if (unit.bRegistered) {
        CRegisterOutcome registration;
        registration.record = unit.registerRecord;
        registration.nExitStatus = unit.registerRecord.nResult;
        AddRegistration(record, registration);
    } else {
        record.strVersionRead = unit.strVersionRead;  // --skip-current's reading
    }
    record.time = std::chrono::system_clock::now();
    record.strProgram = "corvanel";
    record.strOperation = "station";
    if (record.port.strSerial.empty()) {
        record.port.strSerial = unit.strSerial;
    }
    record.strFilePath = image.strRecordPath;
    record.strStationId = stationId;
    record.strLocation = unit.strLocation;
    record.strUnitResult = ResultName(unit.eResult);
    record.nRewrites = unit.nRewrites;
    record.strVersionConfirmed = unit.strVersionConfirmed;
    record.nResult = UnitStatus(unit.eResult);
    record.strResultText = unit.strDetail;
    record.nElapsedMs = Milliseconds(unit.ended - unit.started);
    return record;
}

std::string MakeStationId() {
    using namespace std::chrono;
    const auto now = floor<seconds>(system_clock::now());
    const auto day = floor<days>(now);
    const year_month_day date(day);
    const hh_mm_ss clock(now - day);
    char text[64];
    std::snprintf(text, sizeof text, "%04d%02u%02uT%02d%02d%02dZ-%ld",
                  static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), static_cast<int>(clock.hours().count()),
                  static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()), CurrentProcessId());
    return text;
}

CStationReport::CStationReport(bool json, std::string stationId, CStationImage image, int units)
    : m_bJson(json),
      m_strStationId(std::move(stationId)),
      m_image(std::move(image)),
      m_nUnits(units),
      m_started(Clock::now()),
      m_table(stdout) {}

void CStationReport::Json(const std::string& event, const CStationUnit* unit,
                          const std::string& fields) {
    std::string line = "{\"event\":" + JsonString(event) +
                       ",\"station\":" + JsonBytesString(m_strStationId) +
                       ",\"t_ms\":" + std::to_string(Milliseconds(Clock::now() - m_started));
    if (unit != nullptr) {
        line += ",\"unit\":" + (unit->nNumber > 0 ? std::to_string(unit->nNumber) : "null") +
                ",\"location\":" + JsonBytesString(unit->strLocation) +
                ",\"serial\":" + OrNull(unit->strSerial) +
                ",\"state\":" + JsonString(StateName(unit->eState));
    }
    line += fields + "}\n";
    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);
}

void CStationReport::Begin(const CStationConfig& config) {
    if (m_bJson) {
        Json("station", nullptr,
             ",\"file\":" + JsonBytesString(m_image.strRecordPath) + ",\"size\":" +
                 std::to_string(m_image.nSize) + ",\"sha256\":" + JsonString(m_image.strSha256) +
                 ",\"update_id\":" + JsonString(UsbIdText(config.updateId)) +
                 ",\"normal_id\":" + JsonString(UsbIdText(config.normalId)) +
                 ",\"units\":" + (m_nUnits > 0 ? std::to_string(m_nUnits) : "null"));
        return;
    }
    m_table.Print("corvanel station " + m_strStationId + ": " +
                  TerminalText(m_image.strRecordPath) + ", " + std::to_string(m_image.nSize) +
                  " bytes, SHA-256 " + m_image.strSha256);
    m_table.Print("update mode " + UsbIdText(config.updateId) + ", normal mode " +
                  UsbIdText(config.normalId) + "; Ctrl-C stops (running writes end at their " +
                  "next frame)");
}

void CStationReport::OnNotice(const CStationNoticeInfo& notice) {
    const CStationUnit& unit = notice.unit;
    m_bDirty = true;
    if (notice.eKind == EStationNotice::Appeared && unit.nNumber > 0) {
        ++m_nTaken;
    }
    if (notice.eKind == EStationNotice::Result) {
        RecordRun(DescribeStationUnit(unit, m_image, m_strStationId), kStationCommand);
    }
    if (!m_bJson) {
        if (notice.eKind == EStationNotice::Result) {
            // A line that stays above the table: the session's log of results.
            m_table.Print(TerminalText(unit.strLocation) + "  " +
                          TerminalText(unit.strSerial.empty() ? "-" : unit.strSerial) + "  " +
                          ResultName(unit.eResult) + ": " + TerminalText(unit.strDetail) + " (" +
                          std::to_string(Milliseconds(unit.ended - unit.started) / 1000) + " s)");
        }
        return;
    }
    switch (notice.eKind) {
        case EStationNotice::Appeared:
            Json("appeared", &unit, "");
            break;
        case EStationNotice::Told:
            Json("told", &unit, ",\"what\":" + JsonBytesString(unit.strDetail));
            break;
        case EStationNotice::Started:
            m_lastTenth[unit.strLocation] = 0;
            Json("started", &unit, ",\"phase\":" + JsonString(notice.pszPhase));
            break;
        case EStationNotice::Progress: {
            // Every 10 %: a reader learns how far each unit is without a line per frame.
            int& last = m_lastTenth[unit.strLocation];
            if (unit.nPercent / 10 > last) {
                last = unit.nPercent / 10;
                Json("progress", &unit, ",\"percent\":" + std::to_string(unit.nPercent));
            }
            break;
        }
        case EStationNotice::PhaseDone:
            Json("phase", &unit,
                 ",\"phase\":" + JsonString(notice.pszPhase) +
                     ",\"ok\":" + (notice.bPhaseOk ? "true" : "false") +
                     ",\"text\":" + JsonBytesString(notice.strText));
            break;
        case EStationNotice::Result:
            Json("result", &unit,
                 ",\"result\":" + JsonString(ResultName(unit.eResult)) +
                     ",\"detail\":" + JsonBytesString(unit.strDetail) +
                     ",\"rewrites\":" + std::to_string(unit.nRewrites) +
                     ",\"version_confirmed\":" + OrNull(unit.strVersionConfirmed) +
                     ",\"elapsed_ms\":" + std::to_string(Milliseconds(unit.ended - unit.started)));
            break;
        case EStationNotice::Removed:
            Json("removed", &unit, "");
            break;
    }
}

void CStationReport::Refresh(const CStation& station, Clock::time_point now, bool force) {
    if (m_bJson || (!force && ((!m_bDirty && now < m_nextTick) ||
                               now - m_lastDraw < std::chrono::milliseconds(100)))) {
        return;
    }
    int columns = 80;
    int lines = 24;
    TerminalSize(stdout, columns, lines);  // asked each time: the terminal may be resized
    m_table.Draw(RenderTable(StationRows(station, now),
                             SummaryText(station.Summary(), m_nUnits, m_nTaken), columns, lines));
    m_lastDraw = now;
    // The time columns move on by themselves: redrawn once a second while nothing happens.
    m_bDirty = false;
    m_nextTick = now + std::chrono::seconds(1);
}

void CStationReport::End(const CStation& station, Clock::time_point now, bool stopped) {
    const CStationSummary summary = station.Summary();
    if (!m_bJson) {
        Refresh(station, now, true);
        if (stopped) {
            std::fputs("corvanel station: stopped\n", stdout);
        }
        std::fflush(stdout);
        return;
    }
    Json("summary", nullptr,
         ",\"done\":" + std::to_string(summary.nDone) + ",\"failed\":" +
             std::to_string(summary.nFailed) + ",\"current\":" + std::to_string(summary.nCurrent) +
             ",\"stopped\":" + std::to_string(summary.nStopped) +
             ",\"mean_ms\":" + std::to_string(summary.nMeanMs) +
             ",\"stop_requested\":" + (stopped ? "true" : "false"));
}
