#include "app/RunRecord.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "app/PlatformFile.h"
#include "app/TextEscape.h"

namespace {

std::string ErrnoText(const std::string& what, int error) {
    return what + ": " + FileErrorText(error);
}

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

std::string OrNull(const std::string& text) {
    return text.empty() ? "null" : JsonBytesString(text);
}

/// `file` opened for appending, without following a link planted there.
bool OpenForAppend(const std::filesystem::path& file, CPlatformFile& out, std::string* error) {
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    if (ec) {
        if (error != nullptr) {
            *error = "cannot make " + file.parent_path().string() + ": " + ec.message();
        }
        return false;
    }
    // Read access too: the last byte is looked at before a record is appended.
    EFileKind kind = EFileKind::Regular;
    if (!out.Open(file, EFileOpen::Append, &kind)) {
        if (error != nullptr) {
            *error = kind != EFileKind::Regular ? file.string() + " is no regular file"
                                                : ErrnoText("cannot open " + file.string(), errno);
        }
        return false;
    }
    return true;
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
    std::string line =
        "{\"time\":" + JsonBytesString(UtcText(record.time)) +
        ",\"program\":" + JsonBytesString(record.strProgram) +
        ",\"operation\":" + JsonBytesString(record.strOperation) +
        ",\"port\":{\"com\":" + (record.port.nCom > 0 ? std::to_string(record.port.nCom) : "null") +
        ",\"device\":" + OrNull(record.port.strDevice) +
        ",\"serial\":" + OrNull(record.port.strSerial) + "}";
    if (record.strOperation == "write") {
        line += ",\"file\":{\"path\":" + JsonBytesString(record.strFilePath);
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
    } else {
        line += ",\"version_read\":" + OrNull(record.strVersionRead) +
                ",\"version_written\":" + OrNull(record.strVersionWritten);
    }
    line += ",\"result\":" + std::to_string(record.nResult) +
            ",\"result_text\":" + JsonBytesString(record.strResultText) +
            ",\"elapsed_ms\":" + std::to_string(record.nElapsedMs) + "}\n";
    return line;
}

bool AppendRunRecord(const std::filesystem::path& file, const CRunRecord& record,
                     std::string* error) {
    std::string line = FormatRunRecord(record);
    CPlatformFile out;
    if (!OpenForAppend(file, out, error)) {
        return false;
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
        return true;
    }
    if (error != nullptr) {
        *error = count < 0 ? ErrnoText("cannot write " + file.string(), errno)
                           : "cannot write " + file.string() + ": short write (disk full?)";
    }
    if (count > 0) {
        // A torn record would spoil the next one's line: end it here, so it reads as bad.
        const char newline = '\n';
        out.Write(&newline, 1);
    }
    return false;
}

bool ReadLastRunRecords(const std::filesystem::path& file, std::size_t count,
                        std::vector<std::string>& lines, std::string* error) {
    lines.clear();
    CPlatformFile in;
    EFileKind kind = EFileKind::Regular;
    if (!in.Open(file, EFileOpen::Read, &kind)) {
        if (kind != EFileKind::Regular) {
            if (error != nullptr) {
                *error = file.string() + " is no regular file";
            }
            return false;
        }
        if (errno == ENOENT) {
            return true;
        }
        if (error != nullptr) {
            *error = ErrnoText("cannot open " + file.string(), errno);
        }
        return false;
    }
    CFileStatus status;
    in.Lock(false, true);
    if (!in.Status(status)) {
        if (error != nullptr) {
            *error = ErrnoText("cannot examine " + file.string(), errno);
        }
        return false;
    }
    // Backwards in chunks until enough line ends are seen: the whole file is never held.
    constexpr std::uint64_t kChunk = 64 * 1024;
    std::string tail;
    std::uint64_t end = status.nSize;
    std::size_t ends = 0;
    while (end > 0 && ends <= count) {
        const std::uint64_t start = end > kChunk ? end - kChunk : 0;
        std::string chunk(static_cast<std::size_t>(end - start), '\0');
        const std::int64_t got = in.ReadAt(chunk.data(), chunk.size(), start);
        if (got != static_cast<std::int64_t>(chunk.size())) {
            if (error != nullptr) {
                *error = ErrnoText("cannot read " + file.string(), got < 0 ? errno : EIO);
            }
            return false;
        }
        ends += static_cast<std::size_t>(std::count(chunk.begin(), chunk.end(), '\n'));
        tail.insert(0, chunk);
        end = start;
    }
    in.Close();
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
    if (end > 0 && !lines.empty()) {
        lines.erase(lines.begin());
    }
    if (lines.size() > count) {
        lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(count));
    }
    return true;
}
