#pragma once

// The one option scanner of the corvanel commands. Each command declares its options in a
// table; the scanner handles everything a command line can get wrong the same way for every
// command, and the options part of each command's --help comes from the same table, so that
// the help and the parser cannot tell different stories.

#include <cstdio>
#include <span>
#include <string>
#include <vector>

/// Checks an option's value beyond "not empty"; false with what is wrong in `problem`, said
/// after "corvanel COMMAND: ".
using FOptionCheck = bool (*)(const std::string& value, std::string& problem);

/// One option of a command.
struct COptionSpec {
    int nId;               ///< the command's own number for it, asked of CScannedOptions
    const char* pszName;   ///< "--port", or a short option without a long one ("-n")
    const char* pszAlias;  ///< a short alias ("-q"), or nullptr
    const char* pszValue;  ///< the value's name in the help ("COMn|DEVICE"); nullptr: a flag
    const char* pszNeeds;  ///< what the value must be, for messages ("COMn or a device path")
    const char* pszHelp;   ///< the help text, its lines separated by '\n'
    int nGroup = 0;        ///< options of one group (not 0) cannot be used together
    FOptionCheck fnCheck = nullptr;  ///< checks the value; nullptr: any value but an empty one
    /// The value may be left out, and is given only after "=" ("--pack" or "--pack=250"), so
    /// that the next argument is never taken for it; alone, the option's value is empty.
    bool bValueOptional = false;
};

/// How many operands (arguments that are no option) a command takes.
enum class EOperands {
    None,      ///< none at all
    Optional,  ///< one at the most
    Required,  ///< exactly one
};

/// A command's command line: its options and its operand, and its help around them.
struct CCommandSpec {
    const char* pszCommand;                ///< "write"
    std::span<const COptionSpec> options;  ///< in the order the help lists them
    EOperands eOperands = EOperands::None;
    const char* pszOperand = nullptr;      ///< the operand's name ("FILE")
    const char* pszOperandHelp = nullptr;  ///< its help text, lines separated by '\n'
    const char* pszAbout = "";             ///< the help's paragraph before the options
    /// How a run is asked to stop on this system (&kWriteStopHelp), after the options and a
    /// blank line; nullptr for a command that has nothing to stop.
    const char* const* ppszStopHelp = nullptr;
    const char* pszMoreHelp = "";  ///< the help's end
};

/// What a scan made of a command line.
class CScannedOptions {
  public:
    /// True when the option `id` was given.
    bool Has(int id) const;
    /// The value last given to the option `id`; empty when it was not given.
    const std::string& Value(int id) const;
    /// The operand, or `fallback` when none was given.
    std::string Operand(const std::string& fallback = {}) const;
    /// True when an operand was given.
    bool HasOperand() const { return !m_operands.empty(); }

  private:
    friend struct CScanner;
    struct CGiven {
        int nId;
        std::string strValue;
    };
    std::vector<CGiven> m_given;  // in the order given; a repeated option more than once
    std::vector<std::string> m_operands;
};

/// How a scan ended.
enum class EScan {
    Run,    ///< the command line is good: run the command
    Help,   ///< --help or -h came first
    Usage,  ///< bad usage; the problem says what
};

/// Scans `args` (the arguments after the command's name) as `spec` declares them, in order:
/// --help or -h ends the scan; "--" ends the options; an option that takes a value takes the
/// next argument or the text after "=" (--port=COM3, long options only); a repeated option
/// counts as given last. The problem (for EScan::Usage) is a sentence without the command's
/// name: "unknown option '--fast'".
EScan ScanArguments(const CCommandSpec& spec, const std::vector<std::string>& args,
                    CScannedOptions& scanned, std::string& problem);

/// The help's first line: "usage: corvanel write [--port COMn|DEVICE] ... [--] [FILE]".
std::string UsageLine(const CCommandSpec& spec);

/// The whole --help text of the command.
void PrintHelp(const CCommandSpec& spec, std::FILE* out);

/// Scans the command line of a command (`argv[0]` its name). True when the command is to run;
/// else the help was printed on standard output (exit status 0) or the problem on standard
/// error, as "corvanel COMMAND: problem" followed by the usage line and where to learn more
/// (exit status 2), and `exitStatus` says which.
bool ScanCommandLine(const CCommandSpec& spec, int argc, char** argv, CScannedOptions& scanned,
                     int& exitStatus);
