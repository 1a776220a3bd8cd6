#pragma once

#include <string>
#include <string_view>

// Text that comes from outside (device strings, registry lines, paths, arguments) on its way to a
// terminal or into JSON.

/// `text` safe to show on a terminal: valid UTF-8 (Japanese too) stays as it is; control bytes
/// (C0, DEL), the C1 controls U+0080 to U+009F and bytes that are not UTF-8 become "\xNN", so a
/// device cannot move the cursor, recolour or retitle the operator's terminal.
std::string TerminalText(std::string_view text);

/// `text` as a JSON string, quotes included: controls as "\u001b", C1 controls too (a JSON
/// listing is often read on a terminal); bytes that are not UTF-8 become U+FFFD, so the output
/// always parses.
std::string JsonString(std::string_view text);

/// `text` as a JSON string that keeps every byte, for records that must say exactly what came
/// (a controller's reply, a path): as JsonString, except that each byte that is not UTF-8 (0x80
/// to 0xFF) becomes the lone surrogate escape "\udc80" to "\udcff", as Python's surrogateescape
/// decodes it. No UTF-8 text holds a surrogate, so the escape reads back as that byte alone
/// (ParseJson does so); the output is still pure UTF-8, and readers that do not know the escape
/// see U+FFFD there.
std::string JsonBytesString(std::string_view text);
