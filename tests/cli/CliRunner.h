#pragma once

#include <string>
#include <vector>

namespace corvanel::test {

/// What a finished run of the corvanel tool gave.
struct CCliResult {
    int nExit = -1;
    std::string strOut;
    std::string strErr;
};

/// Runs the built corvanel tool with `args` to its end, in a fresh folder with a configuration
/// of its own and stdin from /dev/null.
CCliResult RunCorvanel(const std::vector<std::string>& args);

}  // namespace corvanel::test
