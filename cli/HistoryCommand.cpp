// corvanel history: the last runs of the run record, as a table, a JSON array or JSON lines.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/JsonObject.h"
#include "app/PlatformFile.h"
#include "app/RunRecord.h"
#include "cli/Commands.h"
#include "cli/Options.h"
#include "cli/ToolOutput.h"
#include "cli/ToolPlatform.h"

namespace {

constexpr std::size_t kDefaultCount = 20;
constexpr std::size_t kMaxCount = 100000;
constexpr const char* kCountNeeds = "a count from 1 to 100000";

bool CheckCount(const std::string& value, std::string& problem) {
    char* end = nullptr;
    const unsigned long long count = std::strtoull(value.c_str(), &end, 10);
    if (end != value.c_str() && *end == '\0' && count != 0 && count <= kMaxCount &&
        value[0] != '-') {
        return true;
    }
    problem = std::string("-n needs ") + kCountNeeds;
    return false;
}

enum EHistoryOption { kJson, kJsonLines, kCount };

// --json and --json-lines are two forms of one output: group 1.
constexpr COptionSpec kHistoryOptions[] = {
    {kJson, "--json", nullptr, nullptr, nullptr, "the records as they are kept, as one JSON array",
     1},
    {kJsonLines, "--json-lines", nullptr, nullptr, nullptr,
     "the records as they are kept, one JSON object per line", 1},
    {kCount, "-n", nullptr, "N", kCountNeeds, "how many runs", 0, CheckCount},
};

/// The help after the options.
constexpr const char* kHistoryMoreHelp =
    "Numbers are shown as the record holds them. A write's file is named by its absolute\n"
    "path in the record (<stdin> for an image read from standard input); its SHA-256 is\n"
    "of the file as it was read for the write.\n"
    "The record is $XDG_STATE_HOME/CorvanelGUI/runs.jsonl (~/.local/state/... by default).\n"
    "\n"
    "Without a record yet nothing is shown (an empty array with --json) and stderr says\n"
    "where the record would be.\n"
    "\n"
    "Exit status: 0 shown (also when there is no record yet); 1 the record cannot be read;\n"
    "22 the output could not be written; 2 bad usage, also for --json with --json-lines.\n";

const CCommandSpec kHistoryCommand{
    "history",
    kHistoryOptions,
    EOperands::None,
    nullptr,
    nullptr,
    "Shows the last N runs (default 20) of the run record, oldest first: every write,\n"
    "registration and update, by the window or by this tool, with its time (UTC), program,\n"
    "port, file and its SHA-256 or the versions, result and duration.\n",
    nullptr,
    kHistoryMoreHelp,
};

/// A port object as "COM3 /dev/ttyACM0 #serial"; `port` is the record's "port" or another.
std::string PortText(const CJsonValue& object, bool isRecord = true) {
    const CJsonValue* port = isRecord ? object.Find("port") : &object;
    if (port == nullptr) {
        return "?";
    }
    const std::int64_t com = port->Integer("com");
    std::string text = com > 0 ? "COM" + std::to_string(com) : std::string("-");
    const std::string device = port->String("device");
    if (!device.empty()) {
        text += " " + device;
    }
    const std::string serial = port->String("serial");
    if (!serial.empty()) {
        text += " #" + serial;
    }
    return text;
}

std::string VersionText(const CJsonValue& record) {
    const std::string read = record.String("version_read", "-");
    const std::string written = record.String("version_written");
    return "version " + (read.empty() ? std::string("-") : read) +
           (written.empty() ? std::string() : " -> " + written);
}

/// A write: its file, size and digest, and the frames it sent.
std::string WriteText(const CJsonValue& record) {
    const CJsonValue* file = record.Find("file");
    if (file == nullptr) {
        return "?";
    }
    std::string text = Utf8FromPath(PathFromUtf8(file->String("path")).filename());
    const std::string sha = file->String("sha256");
    if (!sha.empty()) {
        text += " " + file->NumberText("size") + " B sha256:" + sha.substr(0, 12);
    }
    // No frame count for a write that was ended while it still ran.
    const CJsonValue* frames = record.Find("frames");
    if (frames == nullptr || frames->eKind == CJsonValue::EKind::Null) {
        return text;
    }
    const CJsonValue* packed = record.Find("packed");
    const bool wasPacked =
        packed != nullptr && packed->eKind == CJsonValue::EKind::Bool && packed->bValue;
    return text + ", " + record.NumberText("frames") + (wasPacked ? " packed" : "") + " frames (" +
           record.NumberText("resends") + " re-sent)";
}

/// An update: its write, the normal-mode port it followed the controller to, the versions and
/// the one read back, and the re-writes after a pulled cable.
std::string UpdateText(const CJsonValue& record) {
    std::string text = WriteText(record);
    const std::string location = record.String("location");
    if (!location.empty()) {
        text += " @" + location;
    }
    const CJsonValue* rewrites = record.Find("rewrites");
    if (rewrites != nullptr && rewrites->eKind == CJsonValue::EKind::Number &&
        record.NumberText("rewrites") != "0") {
        text += ", " + record.NumberText("rewrites") + " re-written";
    }
    const CJsonValue* normal = record.Find("normal_port");
    if (normal == nullptr || normal->eKind != CJsonValue::EKind::Object) {
        return text;
    }
    text += "; then " + PortText(*normal, false) + " " + VersionText(record);
    const std::string confirmed = record.String("version_confirmed");
    if (!confirmed.empty()) {
        text += ", reads " + confirmed;
    }
    return text;
}

std::string WhatText(const CJsonValue& record) {
    if (record.String("operation") == "update") {
        return UpdateText(record);
    }
    // A station's unit: an update, and its verdict (done, current, failed, stopped).
    if (record.String("operation") == "station") {
        return UpdateText(record) + ", " + record.String("unit", "?");
    }
    if (record.String("operation") == "write") {
        return WriteText(record);
    }
    return VersionText(record);
}

// Milliseconds shown as seconds, exactly: "1.234 s", "-0.005 s"; a number that is no
// whole count of milliseconds as it stands.
std::string ElapsedText(const CJsonValue& record) {
    const CJsonValue* value = record.Find("elapsed_ms");
    if (value == nullptr || value->eKind != CJsonValue::EKind::Number) {
        return "?";
    }
    if (!value->bInteger) {
        return value->strNumber + " ms";
    }
    const std::int64_t ms = value->nInteger;
    const std::uint64_t magnitude =
        ms < 0 ? 0u - static_cast<std::uint64_t>(ms) : static_cast<std::uint64_t>(ms);
    char text[48];
    std::snprintf(text, sizeof text, "%s%llu.%03llu s", ms < 0 ? "-" : "",
                  static_cast<unsigned long long>(magnitude / 1000),
                  static_cast<unsigned long long>(magnitude % 1000));
    return text;
}

std::string Row(const std::string& line) {
    CJsonValue record;
    if (!ParseJson(line, record) || record.eKind != CJsonValue::EKind::Object) {
        return "(a record that cannot be read)";
    }
    std::string time = record.String("time", "?");
    // "2026-12-16T07:40:12.345Z" shown as "2026-12-16 07:40:12".
    if (time.size() >= 19) {
        time = time.substr(0, 10) + " " + time.substr(11, 8);
    }
    char head[160];
    std::snprintf(head, sizeof head, "%-19s  %-11s  %-8s  ", time.c_str(),
                  record.String("program", "?").c_str(), record.String("operation", "?").c_str());
    return head + PortText(record) + "  " + WhatText(record) + "  " + record.NumberText("result") +
           " " + record.String("result_text") + "  " + ElapsedText(record);
}

}  // namespace

int RunHistory(int argc, char** argv) {
    CScannedOptions options;
    if (int status = 0; !ScanCommandLine(kHistoryCommand, argc, argv, options, status)) {
        return status;
    }
    enum class EOutput { Table, Array, Lines };
    const EOutput output = options.Has(kJson)        ? EOutput::Array
                           : options.Has(kJsonLines) ? EOutput::Lines
                                                     : EOutput::Table;
    const std::size_t count = options.Has(kCount)
                                  ? std::strtoull(options.Value(kCount).c_str(), nullptr, 10)
                                  : kDefaultCount;
    const std::filesystem::path file = DefaultRunRecordPath();
    CResult<std::vector<std::string>> read = ReadLastRunRecords(file, count);
    if (!read) {
        std::fprintf(stderr, "corvanel history: %s\n", TerminalText(read.Text()).c_str());
        return 1;
    }
    const std::vector<std::string> lines = std::move(read).Value();
    if (lines.empty()) {
        // Not an error, and nothing on standard output that a script would take for a run.
        std::fprintf(stderr, "corvanel history: no run has been recorded yet (the record is %s)\n",
                     TerminalText(Utf8FromPath(file)).c_str());
    }
    // The records go out as they are kept, byte for byte; only what parses goes out, so that
    // the output is JSON whatever the file holds.
    bool first = true;
    if (output == EOutput::Array) {
        std::fputs("[", stdout);
    }
    for (const std::string& line : lines) {
        CJsonValue record;
        if (output == EOutput::Table) {
            std::printf("%s\n", TerminalText(Row(line)).c_str());
        } else if (ParseJson(line, record)) {
            const char* before = output == EOutput::Lines ? "" : first ? "\n  " : ",\n  ";
            std::printf("%s%s%s", before, line.c_str(), output == EOutput::Lines ? "\n" : "");
            first = false;
        }
    }
    if (output == EOutput::Array) {
        std::fputs(first ? "]\n" : "\n]\n", stdout);
    }
    return OutputWritten("corvanel history") ? 0 : kExitOutput;
}
