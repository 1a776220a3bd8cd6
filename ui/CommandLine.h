#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/Result.h"

/// Write mode named by "/M chip".
inline constexpr int kWriteModeChip = 0;
/// Write mode named by "/M address".
inline constexpr int kWriteModeAddress = 1;
/// Write mode when the command line names none.
inline constexpr int kWriteModeNone = 3;

/// What the command-line check found. The converted values are kept although the window starts
/// without them: the options only decide whether the program starts at all.
struct CCommandLineInfo {
    /// Success: start. BadFormat: an option's value was not accepted; NotFound: a file argument
    /// is no existing file. The text is the message to show before exiting.
    CStatus status;
    /// String-table number of that message; 0 when there is none.
    unsigned nMessageId = 0;
    /// kWriteModeChip, kWriteModeAddress or kWriteModeNone.
    int nMode = kWriteModeNone;
    /// Start address given with "/S" (hexadecimal); 0 when none.
    std::uint32_t dwStartAddress = 0;
    /// Port number given with "/C" (decimal); -1 when none.
    int nComPort = -1;
    /// The last file argument; empty when none.
    std::string strFilePath;
};

/// Judges the program's arguments, without the program name and after the GUI toolkit has taken
/// its own options, in order. "/M" "-M" "/S" "-S" "/C" "-C" (case-sensitive) take their value
/// from the rest of the same argument or else from the whole next argument, whatever it looks
/// like; any other argument must name an existing file that is not a directory. An option that
/// stands last is ignored. The first error ends the check.
CCommandLineInfo CheckCommandLine(const std::vector<std::string>& arguments);

/// The program's exit status for what the check found: 0 to start, -1 for a value that was not
/// accepted, -2 for a file argument that is no existing file.
int CommandLineExitStatus(const CCommandLineInfo& info);
