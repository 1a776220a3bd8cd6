#include "app/RunRecord.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "app/TextEscape.h"

namespace {

std::string ErrnoText(const std::string& what, int error) {
    return what + ": " + std::strerror(error);
}

std::string UtcText(std::chrono::system_clock::time_point time) {
    const auto since = time.time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(since - seconds).count();
    const std::time_t whole = static_cast<std::time_t>(seconds.count());
    std::tm utc{};
    gmtime_r(&whole, &utc);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>(millis));
    return text;
}

std::string OrNull(const std::string& text) {
    return text.empty() ? "null" : JsonBytesString(text);
}

/// The descriptor of `file` opened for appending, without following a link planted there.
int OpenForAppend(const std::filesystem::path& file, std::string* error) {
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    if (ec) {
        if (error != nullptr) {
            *error = "cannot make " + file.parent_path().string() + ": " + ec.message();
        }
        return -1;
    }
    // Read access too: the last byte is looked at before a record is appended.
    const int handle = ::open(
        file.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (handle < 0) {
        if (error != nullptr) {
            *error = ErrnoText("cannot open " + file.string(), errno);
        }
        return -1;
    }
    struct stat status {};
    if (::fstat(handle, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(handle);
        if (error != nullptr) {
            *error = file.string() + " is no regular file";
        }
        return -1;
    }
    return handle;
}

/// True when the file ends in the middle of a line (a record cut short by a full disk or a
/// crash); the caller holds the lock, so nobody appends meanwhile.
bool EndsInsideALine(int handle) {
    struct stat status {};
    if (::fstat(handle, &status) != 0 || status.st_size == 0) {
        return false;
    }
    char last = '\n';
    return ::pread(handle, &last, 1, status.st_size - 1) == 1 && last != '\n';
}

}  // namespace

std::filesystem::path DefaultRunRecordPath() {
    const char* state = std::getenv("XDG_STATE_HOME");
    std::filesystem::path base;
    if (state != nullptr && state[0] == '/') {
        base = state;
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr || home[0] != '/') {
            const passwd* user = getpwuid(getuid());
            home = user != nullptr ? user->pw_dir : "/";
        }
        base = std::filesystem::path(home) / ".local" / "state";
    }
    return base / "CorvanelGUI" / "runs.jsonl";
}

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
    const int handle = OpenForAppend(file, error);
    if (handle < 0) {
        return false;
    }
    // O_APPEND puts each write at the end in one step; the lock also keeps out a reader or a
    // writer on a file system where that is not so.
    while (::flock(handle, LOCK_EX) != 0 && errno == EINTR) {
    }
    // A torn last line would take this record into it and spoil both: the record starts on a
    // line of its own, and the torn one stays as it is, unreadable.
    if (EndsInsideALine(handle)) {
        line.insert(0, 1, '\n');
    }
    bool written = false;
    for (;;) {
        const ssize_t count = ::write(handle, line.data(), line.size());
        if (count == static_cast<ssize_t>(line.size())) {
            written = true;
            break;
        }
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (error != nullptr) {
            *error = count < 0 ? ErrnoText("cannot write " + file.string(), errno)
                               : "cannot write " + file.string() + ": short write (disk full?)";
        }
        if (count > 0) {
            // A torn record would spoil the next one's line: end it here, so it reads as bad.
            const char newline = '\n';
            (void)!::write(handle, &newline, 1);
        }
        break;
    }
    ::close(handle);
    return written;
}

bool ReadLastRunRecords(const std::filesystem::path& file, std::size_t count,
                        std::vector<std::string>& lines, std::string* error) {
    lines.clear();
    const int handle = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (handle < 0) {
        if (errno == ENOENT) {
            return true;
        }
        if (error != nullptr) {
            *error = ErrnoText("cannot open " + file.string(), errno);
        }
        return false;
    }
    struct stat status {};
    if (::fstat(handle, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(handle);
        if (error != nullptr) {
            *error = file.string() + " is no regular file";
        }
        return false;
    }
    while (::flock(handle, LOCK_SH) != 0 && errno == EINTR) {
    }
    // Backwards in chunks until enough line ends are seen: the whole file is never held.
    constexpr std::size_t kChunk = 64 * 1024;
    std::string tail;
    off_t end = status.st_size;
    std::size_t ends = 0;
    bool ok = true;
    while (end > 0 && ends <= count) {
        const off_t start = end > static_cast<off_t>(kChunk) ? end - static_cast<off_t>(kChunk) : 0;
        std::string chunk(static_cast<std::size_t>(end - start), '\0');
        const ssize_t got = ::pread(handle, chunk.data(), chunk.size(), start);
        if (got != static_cast<ssize_t>(chunk.size())) {
            ok = false;
            if (error != nullptr) {
                *error = ErrnoText("cannot read " + file.string(), got < 0 ? errno : EIO);
            }
            break;
        }
        ends += static_cast<std::size_t>(std::count(chunk.begin(), chunk.end(), '\n'));
        tail.insert(0, chunk);
        end = start;
    }
    ::close(handle);
    if (!ok) {
        return false;
    }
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
