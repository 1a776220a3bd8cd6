#include "app/Settings.h"

#include <climits>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "app/AsciiText.h"
#include "app/AtomicFile.h"
#include "app/FileLock.h"
#include "app/TextFile.h"

namespace {

constexpr std::string_view kSection = "Application";
constexpr std::string_view kKey = "COM";
constexpr std::string_view kPackKey = "Pack";

/// One line of the text: [begin, contentEnd) is its content without CR LF / LF,
/// [contentEnd, end) its line end (empty on a last line without one).
struct CLine {
    std::size_t nBegin;
    std::size_t nContentEnd;
    std::size_t nEnd;
};

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

std::vector<CLine> SplitLines(const std::string& text) {
    std::vector<CLine> lines;
    std::size_t begin = 0;
    // A UTF-8 byte-order mark belongs to no line: the first section must still match.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        begin = 3;
    }
    while (begin < text.size()) {
        const std::size_t lf = text.find('\n', begin);
        const std::size_t end = lf == std::string::npos ? text.size() : lf + 1;
        std::size_t contentEnd = lf == std::string::npos ? text.size() : lf;
        if (contentEnd > begin && text[contentEnd - 1] == '\r') {
            --contentEnd;
        }
        lines.push_back({begin, contentEnd, end});
        begin = end;
    }
    return lines;
}

std::string_view Content(const std::string& text, const CLine& line) {
    return std::string_view(text).substr(line.nBegin, line.nContentEnd - line.nBegin);
}

/// True for a section line; `name` receives the trimmed name between the brackets.
bool IsSectionLine(std::string_view content, std::string_view& name) {
    content = Trim(content);
    if (content.empty() || content.front() != '[') {
        return false;
    }
    const std::size_t close = content.find(']');
    if (close == std::string_view::npos) {
        return false;
    }
    name = Trim(content.substr(1, close - 1));
    return true;
}

/// For a "key=value" line whose key is `key`: the offset of '=' within the content.
bool IsKeyLine(std::string_view content, std::string_view key, std::size_t& equals) {
    equals = content.find('=');
    return equals != std::string_view::npos && EqualNoCase(Trim(content.substr(0, equals)), key);
}

int AtoiClamped(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (IsBlank(text[i]) || text[i] == '\n' || text[i] == '\r' ||
                               text[i] == '\v' || text[i] == '\f')) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // Saturate instead of overflowing: an absurd number must not wrap into a valid port.
        if (value <= static_cast<long long>(INT_MAX) + 1) {
            value = value * 10 + (text[i] - '0');
        }
    }
    if (negative) {
        value = -value;
    }
    if (value > INT_MAX) {
        return INT_MAX;
    }
    if (value < INT_MIN) {
        return INT_MIN;
    }
    return static_cast<int>(value);
}

/// Where the first matching section and key are.
struct CLocation {
    bool bSection = false;
    std::size_t nLastSectionLine = 0;  // last non-blank line of the section (header included)
    bool bKey = false;
    std::size_t nKeyLine = 0;
    std::size_t nEquals = 0;  // offset of '=' in the key line's content
};

CLocation Locate(const std::string& text, const std::vector<CLine>& lines,
                 std::string_view key = kKey) {
    CLocation where;
    bool inSection = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view content = Content(text, lines[i]);
        std::string_view name;
        if (IsSectionLine(content, name)) {
            if (inSection) {
                break;  // only the first matching section counts
            }
            if (EqualNoCase(name, kSection)) {
                inSection = true;
                where.bSection = true;
                where.nLastSectionLine = i;
            }
            continue;
        }
        if (!inSection) {
            continue;
        }
        if (!Trim(content).empty()) {
            where.nLastSectionLine = i;
        }
        std::size_t equals = 0;
        if (IsKeyLine(content, key, equals)) {
            where.bKey = true;
            where.nKeyLine = i;
            where.nEquals = equals;
            break;
        }
    }
    return where;
}

std::string LineEndOf(const std::string& text) {
    const std::size_t lf = text.find('\n');
    if (lf != std::string::npos && lf > 0 && text[lf - 1] == '\r') {
        return "\r\n";
    }
    return "\n";
}

/// The value of `key` in section Application, blanks and enclosing quotes taken off; empty
/// when the section or the key is missing.
std::string ApplicationValue(const std::string& text, std::string_view key) {
    const std::vector<CLine> lines = SplitLines(text);
    const CLocation where = Locate(text, lines, key);
    if (!where.bKey) {
        return {};
    }
    std::string_view value = Trim(Content(text, lines[where.nKeyLine]).substr(where.nEquals + 1));
    // Profile values may be quoted as a whole; the quotes are not part of the value.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    return std::string(value);
}

}  // namespace

std::filesystem::path ChooseSettingsDirectory(
    const std::filesystem::path& programDir, const std::filesystem::path& perUserDir,
    bool (*canCreateFileIn)(const std::filesystem::path&)) {
    return !programDir.empty() && canCreateFileIn(programDir) ? programDir : perUserDir;
}

int ParseComPort(const std::string& text) {
    return AtoiClamped(ApplicationValue(text, kKey));
}

std::size_t ParsePackSetting(const std::string& text) {
    const std::string value = ApplicationValue(text, kPackKey);
    if (value == "1") {
        return kPackSettingOne;
    }
    // Only a plain number that a write takes: anything doubtful leaves the frames as read.
    if (value.empty() || value.size() > 3 || value[0] == '0' ||
        value.find_first_not_of("0123456789") != std::string::npos) {
        return 0;
    }
    const unsigned long limit = std::stoul(value);
    return limit <= kPackSettingMost ? limit : 0;
}

std::size_t ReadPackSetting(const std::filesystem::path& file) {
    const CResult<std::string> text = ReadSmallTextFile(file);
    return text.Ok() ? ParsePackSetting(text.Value()) : 0;
}

std::string SetComPortInText(const std::string& text, int nComPort) {
    const std::vector<CLine> lines = SplitLines(text);
    const CLocation where = Locate(text, lines);
    const std::string value = std::to_string(nComPort);
    const std::string eol = LineEndOf(text);

    if (where.bKey) {
        const CLine& line = lines[where.nKeyLine];
        std::size_t valueBegin = line.nBegin + where.nEquals + 1;
        while (valueBegin < line.nContentEnd && IsBlank(text[valueBegin])) {
            ++valueBegin;
        }
        return text.substr(0, valueBegin) + value + text.substr(line.nContentEnd);
    }
    const std::string keyLine = std::string(kKey) + "=" + value;
    if (where.bSection) {
        const CLine& last = lines[where.nLastSectionLine];
        if (text[last.nEnd - 1] != '\n') {
            // The section ends the file without a line end: the file keeps ending that way.
            return text + eol + keyLine;
        }
        return text.substr(0, last.nEnd) + keyLine + eol + text.substr(last.nEnd);
    }
    const std::string block = "[" + std::string(kSection) + "]" + eol + keyLine;
    if (text.empty() || (text.size() == 3 && lines.empty())) {
        return text + block + eol;
    }
    if (text.back() != '\n') {
        return text + eol + block;
    }
    return text + block + eol;
}

int ReadComPort(const std::filesystem::path& file) {
    const CResult<std::string> text = ReadSmallTextFile(file);
    return text.Ok() ? ParseComPort(text.Value()) : 0;
}

CStatus WriteComPort(const std::filesystem::path& file, int nComPort) {
    // The window and the tools may store at once; without the lock one's other changes
    // could be lost between the other's read and rename.
    CFileLock lock;
    std::filesystem::path lockFile = file;
    lockFile += ".lock";
    if (CStatus locked = lock.Lock(lockFile); !locked) {
        return locked;
    }
    const CResult<std::string> text = ReadSmallTextFile(file);
    if (!text && text.Cause() != ECause::NotFound) {
        // Rewriting a file we could not read would throw its other lines away.
        return text.Status();
    }
    return WriteFileAtomically(file, SetComPortInText(text.Value(), nComPort));
}
