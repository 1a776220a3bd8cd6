#pragma once

#include <cstdint>

// The commands of the corvanel tool. Each takes the arguments after its own name
// (argv[0] is the command name) and returns the process's exit status.

/// Exit status for bad usage, shared by every command.
inline constexpr int kExitUsage = 2;
/// Exit status when the output that is a command's result could not be written (a full disk,
/// a closed pipe), where the command would otherwise have ended with 0.
inline constexpr int kExitOutput = 22;
/// Exit status when a controller did not come back in time: in normal mode after its write, in
/// update mode after a pulled cable, or from its reset (update).
inline constexpr int kExitNotBack = 23;
/// Exit status when the image file cannot be opened (write, inspect).
inline constexpr int kExitFileOpen = 21;

/// The write window, inclusive: the controller's program/erase access-enable area. A write
/// uses it; inspect judges a file against it unless told another.
inline constexpr std::uint32_t kWriteAreaStart = 0xFFF80000u;
inline constexpr std::uint32_t kWriteAreaEnd = 0xFFFFDFFFu;

/// corvanel inspect [--frames] [--window START:END] [--] FILE: checks a firmware file offline.
int RunInspect(int argc, char** argv);

/// corvanel ports [--json]: lists the serial ports with their COM numbers.
int RunPorts(int argc, char** argv);

/// corvanel write [--port COMn|DEVICE] [--quiet] [--trace] [--] [FILE]: writes a firmware image
/// into the controller and prints the log as the window shows it.
int RunWrite(int argc, char** argv);

/// corvanel register [--port COMn|DEVICE] [--trace]: registers the firmware version in the
/// controller in normal mode and prints the log as the window shows it.
int RunRegister(int argc, char** argv);

/// corvanel update [--port COMn|DEVICE] [--wait SECONDS] [--pack] [--rewrite[=N]] [--json]
/// [--quiet] [--trace] [--] [FILE]: writes the image, follows the controller across its restart,
/// registers the version and confirms it.
int RunUpdate(int argc, char** argv);

/// corvanel history [--json|--json-lines] [-n N]: the last runs of the run record.
int RunHistory(int argc, char** argv);

/// corvanel station [FILE] --update-id VID:PID --normal-id VID:PID [--units N] [--skip-current]
/// [--pack] [--json] [--no-register]: updates many controllers at once, one per USB location.
int RunStation(int argc, char** argv);
