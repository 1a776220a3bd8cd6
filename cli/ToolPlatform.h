#pragma once

#include <cstdio>
#include <string>

// What the tool needs of its system beyond standard C++, in one small file per system
// (cli/posix/, cli/win32/). The system's own entry point (main, or wmain on Windows, which
// hands on the arguments as UTF-8) prepares the process and calls ToolMain.

/// The tool itself: `argv` holds the arguments as UTF-8 (argv[0] the program); returns the
/// process's exit status.
int ToolMain(int argc, char** argv);

/// A reader of the output that goes away (`| head`) must not end the tool midway: a failed
/// write becomes an error return that the tool reports (on POSIX SIGPIPE is ignored from here
/// on; Windows raises no signal for it).
void IgnoreBrokenPipe();

/// Whether `stream` is a terminal that the progress bar can redraw in place: on Windows a
/// console that takes the terminal's line control sequences.
bool IsTerminal(std::FILE* stream);

/// Reads standard input as the bytes it holds: Windows' text mode would turn CR LF into LF
/// and end the input at the first Ctrl-Z. False when that cannot be done.
bool TakeStandardInputAsBytes();

/// The help texts' paragraphs on how a write, and a registration, are asked to stop on this
/// system (the keys and signals it has).
extern const char* const kWriteStopHelp;
extern const char* const kRegisterStopHelp;

/// What to do when the system refuses the user access to a port.
extern const char* const kPortPermissionFix;
