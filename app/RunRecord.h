#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/Result.h"

/// The port a run used, as far as it is known.
struct CRunPort {
    int nCom = 0;           ///< n of COMn; 0 when it has none
    std::string strDevice;  ///< the device path; empty when it could not be found
    std::string strSerial;  ///< the USB serial number; empty when unknown
};

/// One phase of an update (its write, its registration), as the run record keeps it.
struct CRunPhase {
    bool bRan = false;          ///< false: the update ended before this phase
    int nResult = 0;            ///< the tool's exit status for the phase's outcome
    std::string strResultText;  ///< the phase's verdict line, without its line end
    std::int64_t nElapsedMs = 0;
};

/// One write, registration or whole update, as the run record keeps it.
struct CRunRecord {
    std::chrono::system_clock::time_point time;  ///< when the run ended
    std::string strProgram;                      ///< "CorvanelGUI" or "corvanel"
    std::string strOperation;                    ///< "write", "register", "update" or "station"
    CRunPort port;
    // A write.
    std::string strFilePath;
    bool bFileRead = false;  ///< size and digest are known (the file was opened)
    std::uint64_t nFileSize = 0;
    std::string strFileSha256;
    std::uint64_t nFramesSent = 0;  ///< re-sends included
    std::uint64_t nResends = 0;
    bool bFramesKnown = true;  ///< false for a write ended while its exchange still ran
    std::size_t nPack = 0;     ///< blocks joined up to this many bytes (CPackedBlocks); 0: not
    // A registration.
    std::string strVersionRead;
    std::string strVersionWritten;  ///< empty when none was written
    // An update: the write's fields above (of its last write), the registration's versions
    // above, and these.
    std::string strLocation;          ///< where the controller hangs; empty when unknown
    CRunPort normalPort;              ///< its normal-mode port; nothing when never found
    CRunPhase writePhase;             ///< the (last) write
    CRunPhase registerPhase;          ///< the registration
    std::string strVersionConfirmed;  ///< what "FV_FR:" said after it; empty: not asked or silent
    int nRewrites = 0;                ///< whole writes made again after a pulled cable
    // A station's unit: an update's fields, and these.
    std::string strStationId;   ///< shared by the units of one station session
    std::string strUnitResult;  ///< "done", "current", "failed", "stopped"
    // All.
    int nResult = 0;            ///< the tool's exit status for this outcome (0 success)
    std::string strResultText;  ///< the log's result line, without its line end
    std::int64_t nElapsedMs = 0;
};

/// $XDG_STATE_HOME/CorvanelGUI/runs.jsonl (~/.local/state/... when that is unset or relative);
/// on Windows %LOCALAPPDATA%\CorvanelGUI\runs.jsonl.
std::filesystem::path DefaultRunRecordPath();

/// The record as one line of JSON, ending in LF. Every byte of its texts is kept: a byte that is
/// not UTF-8 (a controller's reply, a path) is written as JsonBytesString escapes it.
std::string FormatRunRecord(const CRunRecord& record);

/// Appends the record to `file` (its folder made when missing) in one write under an exclusive
/// lock, so records of runs at the same time never interleave or tear. A failure does not
/// affect the run it describes.
CStatus AppendRunRecord(const std::filesystem::path& file, const CRunRecord& record);

/// The last `count` lines of the record file `file`, oldest first, read from its end (the file
/// may have grown large). A missing file gives no lines. Fails when it cannot be read or is no
/// regular file.
CResult<std::vector<std::string>> ReadLastRunRecords(const std::filesystem::path& file,
                                                     std::size_t count);
