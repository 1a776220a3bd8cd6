#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "sim/Simulator.h"

/// The command line of corvanel-sim, parsed.
struct CSimOptions {
    CSimConfig m_config;
    std::filesystem::path m_tracePath;     ///< --trace FILE; empty: trace on standard output
    std::filesystem::path m_registryPath;  ///< --registry FILE; empty: the user's registry
    bool m_bNoRegister = false;
    bool m_bQuiet = false;
    bool m_bHelp = false;
    bool m_bVersion = false;  ///< --version: print the program's version and end
};

/// Parses the arguments after the program name. False with `error` on a bad command line.
bool ParseSimOptions(const std::vector<std::string>& args, CSimOptions& options,
                     std::string* error);

/// The text of --help.
const char* SimUsage();
