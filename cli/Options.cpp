#include "cli/Options.h"

#include <algorithm>

#include "cli/Commands.h"
#include "cli/ToolOutput.h"

bool CScannedOptions::Has(int id) const {
    return std::any_of(m_given.begin(), m_given.end(),
                       [id](const CGiven& given) { return given.nId == id; });
}

const std::string& CScannedOptions::Value(int id) const {
    static const std::string kNone;
    for (auto given = m_given.rbegin(); given != m_given.rend(); ++given) {
        if (given->nId == id) {
            return given->strValue;
        }
    }
    return kNone;
}

std::string CScannedOptions::Operand(const std::string& fallback) const {
    return m_operands.empty() ? fallback : m_operands.front();
}

/// One scan of a command line.
struct CScanner {
    const CCommandSpec& m_spec;
    const std::vector<std::string>& m_args;
    CScannedOptions& m_scanned;
    std::string& m_problem;
    std::size_t m_nAt = 0;

    EScan Scan();
    EScan Option(const std::string& arg);
    EScan Value(const COptionSpec& option, std::string value);
    EScan Conflicts(const COptionSpec& option);
    EScan Operand(const std::string& arg);
    const COptionSpec* Find(const std::string& name) const;
    EScan Refuse(std::string text) {
        m_problem = std::move(text);
        return EScan::Usage;
    }
};

EScan CScanner::Scan() {
    bool optionsEnded = false;
    for (; m_nAt < m_args.size(); ++m_nAt) {
        const std::string& arg = m_args[m_nAt];
        // A lone "-" is an operand: standard input.
        const bool option = !optionsEnded && arg.size() > 1 && arg[0] == '-';
        EScan scan = EScan::Run;
        if (option && (arg == "--help" || arg == "-h")) {
            return EScan::Help;
        }
        if (option && arg == "--") {
            optionsEnded = true;
        } else if (option) {
            scan = Option(arg);
        } else {
            scan = Operand(arg);
        }
        if (scan != EScan::Run) {
            return scan;
        }
    }
    if (m_spec.eOperands == EOperands::Required && !m_scanned.HasOperand()) {
        return Refuse(std::string("needs a ") + m_spec.pszOperand);
    }
    return EScan::Run;
}

const COptionSpec* CScanner::Find(const std::string& name) const {
    for (const COptionSpec& option : m_spec.options) {
        if (name == option.pszName || (option.pszAlias != nullptr && name == option.pszAlias)) {
            return &option;
        }
    }
    return nullptr;
}

EScan CScanner::Option(const std::string& arg) {
    // "--name=value": long options only, so that a short option's value is never glued on.
    const std::size_t equals = arg.rfind("--", 0) == 0 ? arg.find('=') : std::string::npos;
    const std::string name = arg.substr(0, equals);
    const COptionSpec* option = Find(name);
    // A flag given a value is no option this command knows.
    if (option == nullptr || (option->pszValue == nullptr && equals != std::string::npos)) {
        return Refuse("unknown option '" + TerminalText(arg) + "'");
    }
    if (const EScan scan = Conflicts(*option); scan != EScan::Run) {
        return scan;
    }
    if (option->pszValue == nullptr || (option->bValueOptional && equals == std::string::npos)) {
        m_scanned.m_given.push_back({option->nId, {}});
        return EScan::Run;
    }
    if (equals != std::string::npos) {
        return Value(*option, arg.substr(equals + 1));
    }
    if (option->bValueOptional) {
        m_scanned.m_given.push_back({option->nId, {}});
        return EScan::Run;
    }
    if (m_nAt + 1 >= m_args.size()) {
        return Refuse(std::string(option->pszName) + " needs " + option->pszNeeds);
    }
    return Value(*option, m_args[++m_nAt]);
}

EScan CScanner::Value(const COptionSpec& option, std::string value) {
    // An unset variable in a script ("--port $PORT") must not stand for "not given": the
    // command would fall back to its default, which may be the wrong one.
    if (value.empty()) {
        return Refuse(std::string(option.pszName) + " is empty; give " + option.pszNeeds);
    }
    std::string why;
    if (option.fnCheck != nullptr && !option.fnCheck(value, why)) {
        return Refuse(why);
    }
    m_scanned.m_given.push_back({option.nId, std::move(value)});
    return EScan::Run;
}

EScan CScanner::Conflicts(const COptionSpec& option) {
    if (option.nGroup == 0) {
        return EScan::Run;
    }
    for (const COptionSpec& other : m_spec.options) {
        if (other.nId != option.nId && other.nGroup == option.nGroup && m_scanned.Has(other.nId)) {
            // Named in the table's order, whichever came first.
            const bool otherFirst = &other < &option;
            return Refuse(std::string(otherFirst ? other.pszName : option.pszName) + " and " +
                          (otherFirst ? option.pszName : other.pszName) +
                          " cannot be used together");
        }
    }
    return EScan::Run;
}

EScan CScanner::Operand(const std::string& arg) {
    if (m_spec.eOperands == EOperands::None) {
        return Refuse("takes no argument ('" + TerminalText(arg) + "')");
    }
    if (m_scanned.HasOperand()) {
        return Refuse(std::string("only one ") + m_spec.pszOperand + " ('" + TerminalText(arg) +
                      "')");
    }
    m_scanned.m_operands.push_back(arg);
    return EScan::Run;
}

EScan ScanArguments(const CCommandSpec& spec, const std::vector<std::string>& args,
                    CScannedOptions& scanned, std::string& problem) {
    scanned = CScannedOptions();
    problem.clear();
    CScanner scanner{spec, args, scanned, problem};
    return scanner.Scan();
}

namespace {

/// The value after an option's name: " COMn|DEVICE", "[=N]" for one that may be left out.
std::string ValueLabel(const COptionSpec& option) {
    if (option.pszValue == nullptr) {
        return {};
    }
    return option.bValueOptional ? std::string("[=") + option.pszValue + "]"
                                 : std::string(" ") + option.pszValue;
}

/// How an option is named in the help's list: "--quiet, -q", "--port COMn|DEVICE".
std::string HelpLabel(const COptionSpec& option) {
    std::string label = option.pszName;
    if (option.pszAlias != nullptr) {
        label += std::string(", ") + option.pszAlias;
    }
    return label + ValueLabel(option);
}

/// One entry of the help's list: the label, then the text's lines from `column` on.
void PrintEntry(std::FILE* out, const std::string& label, const char* text, std::size_t column) {
    std::string line = "  " + label;
    const std::string body = text;
    std::size_t at = 0;
    do {
        const std::size_t end = std::min(body.find('\n', at), body.size());
        line.append(column - std::min(column, line.size()), ' ');
        line += body.substr(at, end - at) + "\n";
        std::fputs(line.c_str(), out);
        line.clear();
        at = end + 1;
    } while (at < body.size());
}

}  // namespace

std::string UsageLine(const CCommandSpec& spec) {
    std::string line = std::string("usage: corvanel ") + spec.pszCommand;
    for (std::size_t i = 0; i < spec.options.size(); ++i) {
        const COptionSpec& option = spec.options[i];
        // Options that exclude each other stand in one bracket: "[--json|--json-lines]".
        const bool sameGroup =
            i > 0 && option.nGroup != 0 && spec.options[i - 1].nGroup == option.nGroup;
        if (sameGroup) {
            line.back() = '|';
        } else {
            line += " [";
        }
        line += option.pszName + ValueLabel(option) + "]";
    }
    if (spec.eOperands == EOperands::Optional) {
        line += std::string(" [--] [") + spec.pszOperand + "]";
    } else if (spec.eOperands == EOperands::Required) {
        line += std::string(" [--] ") + spec.pszOperand;
    }
    return line;
}

void PrintHelp(const CCommandSpec& spec, std::FILE* out) {
    std::fprintf(out, "%s\n\n%s", UsageLine(spec).c_str(), spec.pszAbout);
    const bool operand = spec.eOperands != EOperands::None;
    std::size_t width = operand ? std::max<std::size_t>(2, std::string(spec.pszOperand).size()) : 0;
    for (const COptionSpec& option : spec.options) {
        width = std::max(width, HelpLabel(option).size());
    }
    // Two spaces before the labels, two between the longest label and its text.
    const std::size_t column = 2 + width + 2;
    for (const COptionSpec& option : spec.options) {
        PrintEntry(out, HelpLabel(option), option.pszHelp, column);
    }
    if (operand) {
        const std::string what =
            std::string("ends the options: what follows is the ") + spec.pszOperand;
        PrintEntry(out, "--", what.c_str(), column);
        PrintEntry(out, spec.pszOperand, spec.pszOperandHelp, column);
    }
    if (spec.ppszStopHelp != nullptr) {
        std::fprintf(out, "\n%s", *spec.ppszStopHelp);
    }
    std::fputs(spec.pszMoreHelp, out);
}

bool ScanCommandLine(const CCommandSpec& spec, int argc, char** argv, CScannedOptions& scanned,
                     int& exitStatus) {
    const std::vector<std::string> args(argv + std::min(argc, 1), argv + argc);
    std::string problem;
    switch (ScanArguments(spec, args, scanned, problem)) {
        case EScan::Run:
            return true;
        case EScan::Help:
            PrintHelp(spec, stdout);
            exitStatus = 0;
            return false;
        case EScan::Usage:
            break;
    }
    std::fprintf(stderr, "corvanel %s: %s\n%s\n'corvanel %s --help' tells more.\n", spec.pszCommand,
                 problem.c_str(), UsageLine(spec).c_str(), spec.pszCommand);
    exitStatus = kExitUsage;
    return false;
}
