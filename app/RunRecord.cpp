#include "app/RunRecord.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "app/PlatformFile.h"
#include "app/TextEscape.h"

namespace {

std::string UtcText(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    const auto millis = floor<milliseconds>(time);
    const auto day = floor<days>(millis);
    const year_month_day date(day);
    const hh_mm_ss clock(millis - day);
    char text[96];
    std::snprintf(
        text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
        static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
        static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
        static_cast<int>(clock.seconds().count()), static_cast<int>(clock.subseconds().count()));
    return text;
}

CStatus NoRegularFile(const std::filesystem::path& file) {
    return {ECause::BadFormat, file.string() + " is no regular file"};
}

std::string OrNull(const std::string& text) {
    return text.empty() ? "null" : JsonBytesString(text);
}

std::string PortObject(const CRunPort& port) {
    return "{\"com\":" + (port.nCom > 0 ? std::to_string(port.nCom) : std::string("null")) +
           ",\"device\":" + OrNull(port.strDevice) + ",\"serial\":" + OrNull(port.strSerial) + "}";
}

std::string PhaseObject(const CRunPhase& phase) {
    if (!phase.bRan) {
        return "null";
    }
    return "{\"result\":" + std::to_string(phase.nResult) +
           ",\"result_text\":" + JsonBytesString(phase.strResultText) +
           ",\"elapsed_ms\":" + std::to_string(phase.nElapsedMs) + "}";
}

/// What a write adds to its record: the file, the frames and whether they went packed.
std::string WriteFields(const CRunRecord& record) {
    std::string line = ",\"file\":{\"path\":" + JsonBytesString(record.strFilePath);
    if (record.bFileRead) {
        line += ",\"size\":" + std::to_string(record.nFileSize) +
                ",\"sha256\":" + JsonBytesString(record.strFileSha256);
    } else {
        line += ",\"size\":null,\"sha256\":null";
    }
    line += record.bFramesKnown ? "},\"frames\":" + std::to_string(record.nFramesSent) +
                                      ",\"resends\":" + std::to_string(record.nResends)
                                : std::string("},\"frames\":null,\"resends\":null");
    line += std::string(",\"packed\":") + (record.nPack != 0 ? "true" : "false") +
            ",\"pack\":" + std::to_string(record.nPack);
    return line;
}

std::string VersionFields(const CRunRecord& record) {
    return ",\"version_read\":" + OrNull(record.strVersionRead) +
           ",\"version_written\":" + OrNull(record.strVersionWritten);
}

/// An update's record: the write's fields and the registration's under the keys the records of
/// the two commands use, so that readers of those find them here too, and the rest beside.
std::string UpdateFields(const CRunRecord& record) {
    return ",\"location\":" + OrNull(record.strLocation) + WriteFields(record) +
           ",\"rewrites\":" + std::to_string(record.nRewrites) +
           ",\"write\":" + PhaseObject(record.writePhase) + ",\"normal_port\":" +
           (record.normalPort.strDevice.empty() && record.normalPort.nCom == 0
                ? std::string("null")
                : PortObject(record.normalPort)) +
           VersionFields(record) + ",\"register\":" + PhaseObject(record.registerPhase) +
           ",\"version_confirmed\":" + OrNull(record.strVersionConfirmed);
}

/// `file` opened for appending, without following a link planted there.
CStatus OpenForAppend(const std::filesystem::path& file, CPlatformFile& out) {
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    if (ec) {
        return {CauseOfCode(ec),
                "cannot make " + file.parent_path().string() + ": " + ec.message()};
    }
    // Read access too: the last byte is looked at before a record is appended.
    EFileKind kind = EFileKind::Regular;
    if (!out.Open(file, EFileOpen::Append, &kind)) {
        if (kind != EFileKind::Regular) {
            return NoRegularFile(file);
        }
        return CStatus::FromErrno(errno, "cannot open " + file.string());
    }
    return {};
}

/// True when the file ends in the middle of a line (a record cut short by a full disk or a
/// crash); the caller holds the lock, so nobody appends meanwhile.
bool EndsInsideALine(const CPlatformFile& file) {
    CFileStatus status;
    if (!file.Status(status) || status.nSize == 0) {
        return false;
    }
    char last = '\n';
    return file.ReadAt(&last, 1, status.nSize - 1) == 1 && last != '\n';
}

}  // namespace

std::string FormatRunRecord(const CRunRecord& record) {
    std::string line = "{\"time\":" + JsonBytesString(UtcText(record.time)) +
                       ",\"program\":" + JsonBytesString(record.strProgram) +
                       ",\"operation\":" + JsonBytesString(record.strOperation) +
                       ",\"port\":" + PortObject(record.port);
    if (record.strOperation == "write") {
        line += WriteFields(record);
    } else if (record.strOperation == "update") {
        line += UpdateFields(record);
    } else if (record.strOperation == "station") {
        // A station's unit is an update with the session it belongs to and its own verdict.
        line += ",\"station\":" + JsonBytesString(record.strStationId) + UpdateFields(record) +
                ",\"unit\":" + JsonBytesString(record.strUnitResult);
    } else {
        line += VersionFields(record);
    }
    line += ",\"result\":" + std::to_string(record.nResult) +
            ",\"result_text\":" + JsonBytesString(record.strResultText) +
            ",\"elapsed_ms\":" + std::to_string(record.nElapsedMs) + "}\n";
    return line;
}

CStatus AppendRunRecord(const std::filesystem::path& file, const CRunRecord& record) {
    std::string line = FormatRunRecord(record);
    CPlatformFile out;
    if (CStatus opened = OpenForAppend(file, out); !opened) {
        return opened;
    }
    // Append mode puts each write at the end in one step; the lock also keeps out a reader or a
    // writer on a file system where that is not so.
    out.Lock(true, true);
    // A torn last line would take this record into it and spoil both: the record starts on a
    // line of its own, and the torn one stays as it is, unreadable.
    if (EndsInsideALine(out)) {
        line.insert(0, 1, '\n');
    }
    const std::int64_t count = out.Write(line.data(), line.size());
    if (count == static_cast<std::int64_t>(line.size())) {
        return {};
    }
    CStatus failure = count < 0 ? CStatus::FromErrno(errno, "cannot write " + file.string())
                                : CStatus(ECause::NoSpace, "cannot write " + file.string() +
                                                               ": short write (disk full?)");
    if (count > 0) {
        // A torn record would spoil the next one's line: end it here, so it reads as bad.
        const char newline = '\n';
        out.Write(&newline, 1);
    }
    return failure;
}

namespace {

// The end of `in` read backwards in chunks until more than `count` line ends are seen (or the
// start): the whole file is never held. `whole` tells whether the start was reached.
CResult<std::string> ReadTail(const CPlatformFile& in, const std::filesystem::path& file,
                              std::size_t count, bool& whole) {
    CFileStatus status;
    if (!in.Status(status)) {
        return CStatus::FromErrno(errno, "cannot examine " + file.string());
    }
    constexpr std::uint64_t kChunk = 64 * 1024;
    std::string tail;
    std::uint64_t end = status.nSize;
    std::size_t ends = 0;
    while (end > 0 && ends <= count) {
        const std::uint64_t start = end > kChunk ? end - kChunk : 0;
        std::string chunk(static_cast<std::size_t>(end - start), '\0');
        const std::int64_t got = in.ReadAt(chunk.data(), chunk.size(), start);
        if (got != static_cast<std::int64_t>(chunk.size())) {
            return CStatus::FromErrno(got < 0 ? errno : EIO, "cannot read " + file.string());
        }
        ends += static_cast<std::size_t>(std::count(chunk.begin(), chunk.end(), '\n'));
        tail.insert(0, chunk);
        end = start;
    }
    whole = end == 0;
    return tail;
}

// The last `count` whole lines of `tail`; its first line only when `whole` (the file's start).
std::vector<std::string> LastLines(const std::string& tail, std::size_t count, bool whole) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < tail.size()) {
        const std::size_t lf = tail.find('\n', at);
        const std::size_t stop = lf == std::string::npos ? tail.size() : lf;
        if (stop > at) {
            lines.emplace_back(tail, at, stop - at);
        }
        at = stop + 1;
    }
    // The first line of a chunk read from the middle may be cut: only whole lines count.
    if (!whole && !lines.empty()) {
        lines.erase(lines.begin());
    }
    if (lines.size() > count) {
        lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(count));
    }
    return lines;
}

}  // namespace

CResult<std::vector<std::string>> ReadLastRunRecords(const std::filesystem::path& file,
                                                     std::size_t count) {
    CPlatformFile in;
    EFileKind kind = EFileKind::Regular;
    if (!in.Open(file, EFileOpen::Read, &kind)) {
        if (kind != EFileKind::Regular) {
            return NoRegularFile(file);
        }
        if (errno == ENOENT) {
            return std::vector<std::string>();
        }
        return CStatus::FromErrno(errno, "cannot open " + file.string());
    }
    in.Lock(false, true);
    bool whole = false;
    const CResult<std::string> tail = ReadTail(in, file, count, whole);
    if (!tail) {
        return tail.Status();
    }
    in.Close();
    return LastLines(tail.Value(), count, whole);
}
