#pragma once

#include <string>
#include <vector>

namespace corvanel::test {

/// What a run of the corvanel tool gave.
struct CCliResult {
    int nExit = -1;
    std::string strOut;
    std::string strErr;
};

/// Runs the built corvanel tool with `args` (no shell), with stdin from /dev/null.
CCliResult RunCorvanel(const std::vector<std::string>& args);

}  // namespace corvanel::test
