#pragma once

#include <string>
#include <vector>

#include "app/RunRecord.h"
#include "app/TextEscape.h"
#include "writer/ImageNote.h"

// The tools' output layer: text that comes from outside (device strings, registry lines, paths,
// arguments) passes through here before it reaches a terminal or a script, and the commands whose
// output is their result learn here whether it was written.

/// Flushes standard output and tells whether everything written to it arrived; when it did not
/// (a full disk, a closed pipe), says so on standard error under `command` ("corvanel ports").
bool OutputWritten(const char* command);

/// Appends `record` to the user's run record; a record that cannot be written is said on
/// standard error under `command` and changes nothing else.
void RecordRun(const CRunRecord& record, const char* command);

/// Prints a log text with the terminal's line ends. Once standard output has failed (its reader
/// gone, a full disk) the log is dropped, said once on standard error under `command`; the run
/// that logs goes on.
void PrintLogText(const std::string& text, const char* command);

/// Prints `text`, which may hold several problems one per line, on standard error: each line
/// on its own, named by `command` and made safe for a terminal.
void PrintProblemLines(const char* command, const std::string& text);

/// What the check of the image file `file` (as the user named it) found, as lines made safe for
/// a terminal: a warning about a file it accepted as "FILE: warning: text", a refusal as
/// "FILE:LINE: text".
std::vector<std::string> ImageNoteLines(const std::string& file, const CImageNote& refusal,
                                        const CImageNote& warning);

/// Says the ImageNoteLines on standard error.
void PrintImageNotes(const std::string& file, const CImageNote& refusal, const CImageNote& warning);
