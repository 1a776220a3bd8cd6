#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "sim/Simulator.h"

/// The command line of corvanel-sim, parsed.
struct CSimOptions {
    /// What every controller is given; ControllerConfigs() makes each one's of it.
    CSimConfig m_config;
    unsigned m_nControllers = 1;  ///< --controllers N
    bool m_bModeGiven = false;    ///< --mode was given (else the operator starts in normal)
    /// Fault rules ("K/RULE") and versions ("K/V") given to single controllers, by number.
    std::map<unsigned, std::vector<CFaultRule>> m_controllerFaults;
    std::map<unsigned, std::string> m_controllerVersions;
    bool m_bOperator = false;              ///< --operator; m_config.m_operator holds its setup then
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

/// The most controllers one process runs.
inline constexpr unsigned kMaxSimControllers = 64;

/// The configuration of each controller, numbered from 1: its own location ("<LOC>-K", where
/// LOC is --usb-location or "sim-<pid>"), serial number stem ("<SERIAL>-K"; SERIAL is
/// --usb-serial or, with several controllers or the operator, "SIM<pid>"), port folder
/// ("<DIR>/K" under --port-dir; the first free default one otherwise), faults and version.
/// One controller without the operator keeps the options as given.
std::vector<CSimConfig> ControllerConfigs(const CSimOptions& options, long pid);

/// The text of --help.
const char* SimUsage();
