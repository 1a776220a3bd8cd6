#pragma once

// What the station says as it goes: on a terminal a live table, otherwise (or with --json) one
// JSON object per line on standard output; and one run record per unit.

#include <chrono>
#include <map>
#include <string>

#include "cli/Station.h"
#include "cli/StationTable.h"
#include "cli/StationWork.h"

/// The record of a unit that has its result: the write's and the registration's figures, the
/// re-writes, the version read back, its location and serial number, the session's station id
/// and the image's SHA-256.
CRunRecord DescribeStationUnit(const CStationUnit& unit, const CStationImage& image,
                               const std::string& stationId);

/// A station id unique to a session: the start's UTC time and the process id.
std::string MakeStationId();

/// The station's display and records (see the file's head). All calls on the station's thread.
class CStationReport : public IStationListener {
  public:
    using Clock = CStation::Clock;

    /// `json`: JSON lines on standard output, else the table on it (a terminal). `units` is
    /// --units (0 none).
    CStationReport(bool json, std::string stationId, CStationImage image, int units);

    /// The first line: the station id, the image and its SHA-256.
    void Begin(const CStationConfig& config);
    void OnNotice(const CStationNoticeInfo& notice) override;
    /// Redraws the table when something changed, at most 10 times a second; `force` draws now.
    void Refresh(const CStation& station, Clock::time_point now, bool force = false);
    /// The summary: the table's last draw, or the JSON summary line.
    void End(const CStation& station, Clock::time_point now, bool stopped);

  private:
    void Json(const std::string& event, const CStationUnit* unit, const std::string& fields);

    bool m_bJson;
    std::string m_strStationId;
    CStationImage m_image;
    int m_nUnits;
    int m_nTaken = 0;
    Clock::time_point m_started;
    Clock::time_point m_lastDraw{};
    Clock::time_point m_nextTick{};
    bool m_bDirty = true;
    std::map<std::string, int> m_lastTenth;  // per location: the write's last 10 % reported
    CLiveTable m_table;
};
