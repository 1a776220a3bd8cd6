// The option scanner every command shares: what it makes of a command line, and the help it
// makes of a command's table.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "cli/Options.h"
#include "cli/PackOption.h"

namespace {

// Ids that tie a row of kOptions to the Has and Value queries made after a scan.
enum ETestOption { kPort, kQuiet, kJson, kJsonLines, kCount };

// Looks for the prefix at position 0 only, so "COM-q" passes as well as "COM3". The problem text
// is set only on refusal and is expected to reach the caller of ScanArguments unchanged, as in
// "bad port 'LPT1'".
bool CheckPort(const std::string& value, std::string& problem) {
    if (value.rfind("COM", 0) == 0) {
        return true;
    }
    problem = "bad port '" + value + "'";
    return false;
}

// The value's short name appears in the usage line and its longer wording in problems: "-n N" in
// one, "-n is empty; give a count" in the other. A null value name makes the option a flag. The
// two rows with group 1 exclude each other, while 0 leaves an option ungrouped. Row order matters,
// because the usage line, the help and the conflict message are all expected to follow it.
constexpr COptionSpec kOptions[] = {
    {kPort, "--port", nullptr, "COMn", "COMn", "the port;\nsaid on two lines", 0, CheckPort},
    {kQuiet, "--quiet", "-q", nullptr, nullptr, "no bar"},
    {kJson, "--json", nullptr, nullptr, nullptr, "an array", 1},
    {kJsonLines, "--json-lines", nullptr, nullptr, nullptr, "lines", 1},
    {kCount, "-n", nullptr, "N", "a count", "how many"},
};

// Only the operand rule varies between tests; the table and the texts stay the same, so
// differences in the result come from that rule.
CCommandSpec Spec(EOperands operands) {
    return {"test", kOptions, operands, "FILE", "the file", "Tests.\n"};
}

// The last three members have defaults, so a case names only what it expects to differ from an
// empty scan. They are compared only when the expected result is EScan::Run.
struct CScanCase {
    const char* pszName;
    EOperands eOperands;
    std::vector<std::string> args;
    EScan eScan;
    const char* pszProblem;       ///< for EScan::Usage
    // Empty means that the option must be absent. That is unambiguous because an empty value is
    // refused as bad usage and can never be a scanned port.
    const char* pszPort = "";     ///< Value(kPort) for EScan::Run
    bool bQuiet = false;          ///< Has(kQuiet) for EScan::Run
    // Empty means that no operand was given, in which case the scan must hand back the caller's
    // fallback.
    const char* pszOperand = "";  ///< the operand for EScan::Run
};

void PrintTo(const CScanCase& c, std::ostream* out) {
    *out << c.pszName;
}

class OptionScanTest : public ::testing::TestWithParam<CScanCase> {};

// Each case is scanned once and judged by its expected result. Bad usage must give the exact
// problem text and nothing else is looked at; a help request needs only an empty problem; a run
// also has its port, flag and operand checked.
TEST_P(OptionScanTest, MakesOfTheCommandLineWhatItSays) {
    const CScanCase& c = GetParam();
    CScannedOptions scanned;
    std::string problem;
    EXPECT_EQ(ScanArguments(Spec(c.eOperands), c.args, scanned, problem), c.eScan) << problem;
    // The scanned options are not examined after a usage error, so these tests promise nothing
    // about their contents then.
    if (c.eScan == EScan::Usage) {
        EXPECT_EQ(problem, c.pszProblem);
        return;
    }
    EXPECT_EQ(problem, "");
    if (c.eScan == EScan::Run) {
        EXPECT_EQ(scanned.Value(kPort), c.pszPort);
        // The presence of the port is derived from the expected value: "COM3" requires Has to be
        // true, "" requires it to be false.
        EXPECT_EQ(scanned.Has(kPort), *c.pszPort != '\0');
        EXPECT_EQ(scanned.Has(kQuiet), c.bQuiet);
        EXPECT_EQ(scanned.Operand("fallback"), *c.pszOperand != '\0' ? c.pszOperand : "fallback");
    }
}

constexpr EOperands kOne = EOperands::Optional;
constexpr EOperands kNone = EOperands::None;

// Some cases differ only in order. With "-q --help --fast" the scan reaches the help request
// before the unknown option and gives Help, while "--fast --help" gives Usage. After "--" even
// "--help" is an operand. For the two JSON options the order given does not matter: the message
// names them in table order. An escape character in an unknown option must come back as the four
// visible characters \x1b, so that the message cannot drive the terminal.
INSTANTIATE_TEST_SUITE_P(
    Cases, OptionScanTest,
    ::testing::Values(
        CScanCase{"Nothing", kOne, {}, EScan::Run, ""},
        CScanCase{"Alias", kOne, {"-q"}, EScan::Run, "", "", true},
        CScanCase{"ValueAfter", kOne, {"--port", "COM3", "f"}, EScan::Run, "", "COM3", false, "f"},
        CScanCase{"ValueAfterEquals", kOne, {"--port=COM3"}, EScan::Run, "", "COM3"},
        // The next argument is the value, whatever it looks like.
        CScanCase{"ValueLikeAnOption", kOne, {"--port", "COM-q"}, EScan::Run, "", "COM-q"},
        CScanCase{
            "LastValueCounts", kOne, {"--port", "COM1", "--port=COM2"}, EScan::Run, "", "COM2"},
        CScanCase{"RepeatedFlag", kOne, {"-q", "--quiet"}, EScan::Run, "", "", true},
        CScanCase{"ShortValue", kOne, {"-n", "5"}, EScan::Run, ""},
        CScanCase{"MissingValue", kOne, {"-q", "--port"}, EScan::Usage, "--port needs COMn"},
        CScanCase{
            "EmptyValue", kOne, {"--port", "", "f"}, EScan::Usage, "--port is empty; give COMn"},
        CScanCase{
            "EmptyValueAfterEquals", kOne, {"--port="}, EScan::Usage, "--port is empty; give COMn"},
        CScanCase{"ShortEmptyValue", kOne, {"-n", ""}, EScan::Usage, "-n is empty; give a count"},
        CScanCase{"ValueRefused", kOne, {"--port", "LPT1"}, EScan::Usage, "bad port 'LPT1'"},
        CScanCase{"UnknownOption", kOne, {"--fast", "f"}, EScan::Usage, "unknown option '--fast'"},
        CScanCase{"UnknownShortOption", kOne, {"-x"}, EScan::Usage, "unknown option '-x'"},
        CScanCase{
            "FlagWithValue", kOne, {"--quiet=yes"}, EScan::Usage, "unknown option '--quiet=yes'"},
        CScanCase{"ShortValueAfterEquals", kOne, {"-n=5"}, EScan::Usage, "unknown option '-n=5'"},
        CScanCase{"UnknownOptionShownSafely",
                  kOne,
                  {"--\x1b[2J"},
                  EScan::Usage,
                  "unknown option '--\\x1b[2J'"},
        CScanCase{"Conflict",
                  kOne,
                  {"--json", "--json-lines"},
                  EScan::Usage,
                  "--json and --json-lines cannot be used together"},
        CScanCase{"ConflictNamedInTableOrder",
                  kOne,
                  {"--json-lines", "--json"},
                  EScan::Usage,
                  "--json and --json-lines cannot be used together"},
        CScanCase{"OneOfAGroupTwice", kOne, {"--json", "--json"}, EScan::Run, ""},
        CScanCase{"Help", kOne, {"-q", "--help", "--fast"}, EScan::Help, ""},
        CScanCase{"ShortHelp", kNone, {"-h"}, EScan::Help, ""},
        // Read in order: what comes before the help request is judged first.
        CScanCase{"ProblemBeforeHelp",
                  kOne,
                  {"--fast", "--help"},
                  EScan::Usage,
                  "unknown option '--fast'"},
        CScanCase{"HelpAfterDoubleDashIsAnOperand",
                  kOne,
                  {"--", "--help"},
                  EScan::Run,
                  "",
                  "",
                  false,
                  "--help"},
        CScanCase{
            "DoubleDash", kOne, {"-q", "--", "-image.hex"}, EScan::Run, "", "", true, "-image.hex"},
        CScanCase{"StandardInput", kOne, {"-"}, EScan::Run, "", "", false, "-"},
        CScanCase{"SecondOperand",
                  kOne,
                  {"a.hex", "-q", "b.hex"},
                  EScan::Usage,
                  "only one FILE ('b.hex')"},
        CScanCase{"NoOperandTaken", kNone, {"COM3"}, EScan::Usage, "takes no argument ('COM3')"},
        CScanCase{"NoOperandAfterDoubleDash",
                  kNone,
                  {"--", "x.fwu"},
                  EScan::Usage,
                  "takes no argument ('x.fwu')"},
        CScanCase{"DoubleDashAlone", kNone, {"--"}, EScan::Run, ""},
        CScanCase{
            "RequiredOperandMissing", EOperands::Required, {"-q"}, EScan::Usage, "needs a FILE"},
        CScanCase{
            "RequiredOperand", EOperands::Required, {"f.hex"}, EScan::Run, "", "", false, "f.hex"}),
    [](const ::testing::TestParamInfo<CScanCase>& param) { return param.param.pszName; });

// Aliases are left out, so "--quiet" appears without "-q". "[--]" is listed only when the command
// takes an operand, and brackets round FILE show that it may be omitted.
TEST(OptionHelp, UsageLineListsTheTableWithExclusiveOptionsInOneBracket) {
    EXPECT_EQ(UsageLine(Spec(EOperands::Optional)),
              "usage: corvanel test [--port COMn] [--quiet] [--json|--json-lines] [-n N] [--] "
              "[FILE]");
    EXPECT_EQ(UsageLine(Spec(EOperands::Required)),
              "usage: corvanel test [--port COMn] [--quiet] [--json|--json-lines] [-n N] [--] "
              "FILE");
    EXPECT_EQ(UsageLine(Spec(EOperands::None)),
              "usage: corvanel test [--port COMn] [--quiet] [--json|--json-lines] [-n N]");
}

// PrintHelp writes to a C stream, so the text is collected through a temporary file, which is
// deleted when it is closed.
std::string HelpText(const CCommandSpec& spec) {
    std::FILE* file = std::tmpfile();
    if (file == nullptr) {
        // Returned as the text itself, so that an exact comparison fails with the reason in its
        // output.
        return "(no temporary file)";
    }
    PrintHelp(spec, file);
    // Required between writing and reading on the same stream; it also moves back to the start of
    // the text.
    std::rewind(file);
    std::string text;
    // The character is kept as int so that EOF stays distinct from a byte of value FF.
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
        text += static_cast<char>(c);
    }
    std::fclose(file);
    return text;
}

// The widest entry, "--json-lines", has 12 characters. With two spaces before and two after it,
// every description starts after 16 characters, and the second line of a description is indented
// by the same 16.
TEST(OptionHelp, ListsEveryOptionInOneColumnWithTheOperandLast) {
    EXPECT_EQ(HelpText(Spec(EOperands::Optional)),
              "usage: corvanel test [--port COMn] [--quiet] [--json|--json-lines] [-n N] [--] "
              "[FILE]\n"
              "\n"
              "Tests.\n"
              "  --port COMn   the port;\n"
              "                said on two lines\n"
              "  --quiet, -q   no bar\n"
              "  --json        an array\n"
              "  --json-lines  lines\n"
              "  -n N          how many\n"
              "  --            ends the options: what follows is the FILE\n"
              "  FILE          the file\n");
    // Without an operand there is nothing for "--" to end.
    const std::string none = HelpText(Spec(EOperands::None));
    // The spaces on both sides matter: they match the row for a bare "--" but not names such as
    // "--port", where a letter follows the dashes.
    EXPECT_EQ(none.find("  --  "), std::string::npos) << none;
    EXPECT_EQ(none.find("FILE"), std::string::npos) << none;
}

// --pack takes its value only after "=", so that "--pack 250" leaves 250 to be the operand;
// alone it asks for one USB packet a frame.
struct CPackCase {
    const char* pszName;
    std::vector<std::string> args;
    // 0 stands for packing not asked for. The 57 of a bare --pack fills a 64-byte packet: two
    // leading bytes, four of address, 57 of data and one of checksum.
    std::size_t nLimit;
    const char* pszOperand;
};

void PrintTo(const CPackCase& c, std::ostream* out) {
    *out << c.pszName;
}

class PackOptionTest : public ::testing::TestWithParam<CPackCase> {};

// The fallback "none" shows whether an argument was left as the operand or taken by the option.
TEST_P(PackOptionTest, GivesTheBlockLimit) {
    enum { kPack };
    static constexpr COptionSpec kPackOnly[] = {PackOption(kPack, "packs")};
    const CCommandSpec spec{"test", kPackOnly, EOperands::Optional, "FILE", "the file", ""};
    CScannedOptions scanned;
    std::string problem;
    ASSERT_EQ(ScanArguments(spec, GetParam().args, scanned, problem), EScan::Run) << problem;
    EXPECT_EQ(PackLimit(scanned, kPack), GetParam().nLimit);
    EXPECT_EQ(scanned.Operand("none"), GetParam().pszOperand);
}

// "--pack 250" must give a limit of 57 and the operand "250", whereas "--pack=250" gives a limit
// of 250. "057" is read as decimal; read as octal it would give 47. A later bare --pack replaces
// an earlier value, so "--pack=100 --pack" ends at 57, not 100.
INSTANTIATE_TEST_SUITE_P(
    Cases, PackOptionTest,
    ::testing::Values(CPackCase{"NotGiven", {"f.hex"}, 0, "f.hex"},
                      CPackCase{"Alone", {"--pack", "f.hex"}, 57, "f.hex"},
                      CPackCase{"Smallest", {"--pack=1"}, 1, "none"},
                      CPackCase{"Largest", {"--pack=250", "f.hex"}, 250, "f.hex"},
                      CPackCase{"LeadingZero", {"--pack=057"}, 57, "none"},
                      CPackCase{"NextArgumentIsTheOperand", {"--pack", "250"}, 57, "250"},
                      CPackCase{"LastCounts", {"--pack=100", "--pack"}, 57, "none"}),
    [](const ::testing::TestParamInfo<CPackCase>& param) { return param.param.pszName; });

// With no operand taken, the line ends after the option and has no "[--]".
TEST(OptionHelp, AnOptionalValueIsShownAfterAnEqualsSign) {
    enum { kPack };
    static constexpr COptionSpec kPackOnly[] = {PackOption(kPack, "packs")};
    const CCommandSpec spec{"test", kPackOnly, EOperands::None, nullptr, nullptr, ""};
    EXPECT_EQ(UsageLine(spec), "usage: corvanel test [--pack[=N]]");
}

// An option whose value may be left out takes it only after "=": the next argument stays what
// it is, so "--rewrite fw.hex" cannot eat the file.
TEST(OptionalValue, TakenOnlyAfterEquals) {
    // The final true marks the value as optional. The 0 and null before it mean no exclusive group
    // and no check of the value.
    constexpr COptionSpec kRewrite[] = {
        {0, "--rewrite", nullptr, "N", "a count", "again", 0, nullptr, true}};
    const CCommandSpec spec{"test", kRewrite, EOperands::Optional, "FILE", "the file", ""};
    CScannedOptions scanned;
    std::string problem;
    ASSERT_EQ(ScanArguments(spec, {"--rewrite", "fw.hex"}, scanned, problem), EScan::Run);
    // Has and Value together tell the forms apart: present with an empty value means the bare
    // option. "--rewrite=" cannot be mistaken for it, because the scan refuses that form below.
    EXPECT_TRUE(scanned.Has(0));
    EXPECT_EQ(scanned.Value(0), "");
    EXPECT_EQ(scanned.Operand(), "fw.hex");
    // The same result object is scanned into again, so the value read next must come from this
    // command line and not from the earlier one.
    ASSERT_EQ(ScanArguments(spec, {"--rewrite=3"}, scanned, problem), EScan::Run);
    EXPECT_EQ(scanned.Value(0), "3");
    EXPECT_EQ(ScanArguments(spec, {"--rewrite="}, scanned, problem), EScan::Usage);
    EXPECT_EQ(problem, "--rewrite is empty; give a count");
    EXPECT_EQ(UsageLine(spec), "usage: corvanel test [--rewrite[=N]] [--] [FILE]");
    // The label joins "[=N]" to the name without a space, unlike "--port COMn", whose value may be
    // a separate argument.
    EXPECT_NE(HelpText(spec).find("  --rewrite[=N]  again\n"), std::string::npos) << HelpText(spec);
}

}  // namespace
