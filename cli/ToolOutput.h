#pragma once

#include <string>
#include <string_view>

// The tools' output layer: text that comes from outside (device strings, registry lines, paths,
// arguments) passes through here before it reaches a terminal or a script, and the commands whose
// output is their result learn here whether it was written.

/// `text` safe to show on a terminal: valid UTF-8 (Japanese too) stays as it is; control bytes
/// (C0, DEL), the C1 controls U+0080 to U+009F and bytes that are not UTF-8 become "\xNN", so a
/// device cannot move the cursor, recolour or retitle the operator's terminal.
std::string TerminalText(std::string_view text);

/// `text` as a JSON string, quotes included: controls as "\u001b", C1 controls too (a JSON
/// listing is often read on a terminal); bytes that are not UTF-8 become U+FFFD, so the output
/// always parses.
std::string JsonString(std::string_view text);

/// Flushes standard output and tells whether everything written to it arrived; when it did not
/// (a full disk, a closed pipe), says so on standard error under `command` ("corvanel ports").
bool OutputWritten(const char* command);
