#include "cli/ToolOutput.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "app/StringTable.h"

bool OutputWritten(const char* command) {
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    const int error = errno;
    if (flushed && std::ferror(stdout) == 0) {
        return true;
    }
    // The reason is known only when this flush failed; an earlier failure left just the flag.
    std::fprintf(stderr, "%s: the output could not be written%s%s\n", command,
                 error != 0 ? ": " : "", error != 0 ? std::strerror(error) : "");
    return false;
}

void RecordRun(const CRunRecord& record, const char* command) {
    const CStatus recorded = AppendRunRecord(DefaultRunRecordPath(), record);
    if (!recorded) {
        std::fprintf(stderr, "%s: warning: the run was not recorded: %s\n", command,
                     TerminalText(recorded.Text()).c_str());
    }
}

void PrintLogText(const std::string& text, const char* command) {
    if (std::ferror(stdout) != 0) {
        return;
    }
    const std::string local = ToLocalLineEnds(text);
    errno = 0;
    std::fwrite(local.data(), 1, local.size(), stdout);
    std::fflush(stdout);
    if (std::ferror(stdout) != 0) {
        const int error = errno;
        std::fprintf(stderr, "%s: the log could not be written%s%s\n", command,
                     error != 0 ? ": " : "", error != 0 ? std::strerror(error) : "");
    }
}

std::vector<std::string> ImageNoteLines(const std::string& file, const CImageNote& refusal,
                                        const CImageNote& warning) {
    std::vector<std::string> lines;
    const std::string name = TerminalText(file);
    if (!warning.IsEmpty()) {
        const CImageNote shown{warning.nLine, "warning: " + warning.strText};
        lines.push_back(TerminalText(FormatImageNote(name, shown)));
    }
    if (!refusal.IsEmpty()) {
        lines.push_back(TerminalText(FormatImageNote(name, refusal)));
    }
    return lines;
}

void PrintImageNotes(const std::string& file, const CImageNote& refusal,
                     const CImageNote& warning) {
    for (const std::string& line : ImageNoteLines(file, refusal, warning)) {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
}

void PrintProblemLines(const char* command, const std::string& text) {
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::fprintf(stderr, "%s: %s\n", command, TerminalText(text.substr(at, end - at)).c_str());
        at = end + 1;
    }
}
