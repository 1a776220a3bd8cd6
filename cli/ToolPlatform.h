#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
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

/// The size of the terminal `stream` is on, in character cells; false (and nothing set) when
/// it is none or does not say.
bool TerminalSize(std::FILE* stream, int& columns, int& lines);
/// True when an operator can be asked a question: standard input and standard error are both
/// a terminal (on Windows a console).
bool IsOperatorConsole();

/// Reads standard input as the bytes it holds: Windows' text mode would turn CR LF into LF
/// and end the input at the first Ctrl-Z. False when that cannot be done.
bool TakeStandardInputAsBytes();

/// 0 when standard input can be read, else an errno value that says why not (EBADF when the
/// tool was started with it closed).
int StandardInputError();

/// What an image path names, looked at (links followed) without opening it.
enum class EInputKind {
    File,         ///< a regular file, or what only an open can judge (the reader says why)
    Missing,      ///< nothing is there
    Folder,       ///< a folder
    Stream,       ///< a pipe, FIFO or socket: read to its end as standard input is
    CharDevice,   ///< a character device (/dev/zero, a terminal, NUL, a COM port)
    BlockDevice,  ///< a block device (a disk)
};
EInputKind InputKindOf(const std::filesystem::path& path);

/// Opens the stream `path` names (EInputKind::Stream) for reading its bytes with
/// ReadAvailable, without waiting: a FIFO's writer is waited for by the reads. Null with errno
/// set when it cannot be opened.
std::FILE* OpenInputStream(const std::filesystem::path& path);

/// What ReadAvailable gives when nothing came within its wait.
inline constexpr std::int64_t kNoInputYet = -2;

/// Reads up to `size` bytes of `in` as they come, past its buffer (so never mix it with other
/// reads of `in`): the count, 0 at the end, -1 with errno set on failure, or kNoInputYet when
/// nothing came within `wait` or a signal came meanwhile, so that the caller can look for a
/// stop request between waits. A FIFO's writer that has not come yet is waited for.
std::int64_t ReadAvailable(std::FILE* in, void* buffer, std::size_t size,
                           std::chrono::milliseconds wait);

/// The help texts' paragraphs on how a write, and a registration, are asked to stop on this
/// system (the keys and signals it has).
extern const char* const kWriteStopHelp;
extern const char* const kRegisterStopHelp;

/// What to do when the system refuses the user access to a port.
extern const char* const kPortPermissionFix;
