// Bad usage is said alike by every command: one line naming the command and the problem, then
// the command's usage line (the first line of its help) and where to learn more; nothing on
// standard output, exit status 2, before any port, file or record is touched.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/cli/CliRunner.h"

namespace {

using corvanel::test::CCliResult;
using corvanel::test::RunCorvanel;

struct CBadUsageCase {
    const char* pszName;
    std::vector<std::string> args;  ///< the command first
    const char* pszProblem;
};

void PrintTo(const CBadUsageCase& c, std::ostream* out) {
    *out << c.pszName;
}

class UsageErrorTest : public ::testing::TestWithParam<CBadUsageCase> {};

TEST_P(UsageErrorTest, SaysTheProblemThenTheUsageLine) {
    const CBadUsageCase& c = GetParam();
    const std::string command = c.args.front();
    const CCliResult help = RunCorvanel({command, "--help"});
    ASSERT_EQ(help.nExit, 0);
    const std::string usage = help.strOut.substr(0, help.strOut.find('\n') + 1);

    const CCliResult run = RunCorvanel(c.args);
    EXPECT_EQ(run.nExit, 2);
    EXPECT_EQ(run.strOut, "");
    EXPECT_EQ(run.strErr, "corvanel " + command + ": " + c.pszProblem + "\n" + usage +
                              "'corvanel " + command + " --help' tells more.\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UsageErrorTest,
    ::testing::Values(
        CBadUsageCase{"PortsUnknownOption", {"ports", "--bogus"}, "unknown option '--bogus'"},
        CBadUsageCase{
            "WriteUnknownOption", {"write", "--fast", "x.hex"}, "unknown option '--fast'"},
        CBadUsageCase{"WriteFlagWithValue", {"write", "--quiet=1"}, "unknown option '--quiet=1'"},
        CBadUsageCase{
            "RegisterMissingValue", {"register", "--port"}, "--port needs COMn or a device path"},
        CBadUsageCase{"WriteEmptyValue",
                      {"write", "--port", "", "x.hex"},
                      "--port is empty; give COMn or a device path"},
        // A port name that is neither COMn nor a path is bad usage for every command that
        // takes --port, before anything is opened.
        CBadUsageCase{"WriteBadPort",
                      {"write", "--port", "XYZ", "x.hex"},
                      "bad port 'XYZ' (COMn or a device path)"},
        CBadUsageCase{"RegisterBadPort",
                      {"register", "--port", "XYZ"},
                      "bad port 'XYZ' (COMn or a device path)"},
        CBadUsageCase{"UpdateBadPort",
                      {"update", "--port", "XYZ", "x.hex"},
                      "bad port 'XYZ' (COMn or a device path)"},
        CBadUsageCase{"UpdateNoWait",
                      {"update", "--wait", "0"},
                      "--wait needs whole seconds from 1 to 86400"},
        CBadUsageCase{"UpdateWaitNotANumber",
                      {"update", "--wait=2m"},
                      "--wait needs whole seconds from 1 to 86400"},
        CBadUsageCase{"UpdateNoRewrites",
                      {"update", "--rewrite=0", "x.hex"},
                      "--rewrite=N needs a count from 1 to 100"},
        CBadUsageCase{"InspectBadWindow",
                      {"inspect", "--window=1:0", "x.hex"},
                      "bad window '1:0' (hex START:END, START <= END)"},
        CBadUsageCase{
            "HistoryMissingValue", {"history", "-n"}, "-n needs a count from 1 to 100000"},
        CBadUsageCase{"HistoryConflict",
                      {"history", "--json-lines", "--json"},
                      "--json and --json-lines cannot be used together"},
        CBadUsageCase{
            "InspectSecondFile", {"inspect", "a.hex", "b.hex"}, "only one FILE ('b.hex')"},
        CBadUsageCase{"InspectNoFile", {"inspect", "--frames"}, "needs a FILE"},
        CBadUsageCase{"RegisterOperand", {"register", "x.fwu"}, "takes no argument ('x.fwu')"},
        CBadUsageCase{
            "HistoryOperandAfterDoubleDash", {"history", "--", "x"}, "takes no argument ('x')"},
        // --pack=N: N a number of bytes the loader takes in a frame, said alike by every
        // command that has the option.
        CBadUsageCase{"WritePackZero",
                      {"write", "--pack=0", "x.hex"},
                      "bad --pack value '0' (a number of bytes from 1 to 250)"},
        CBadUsageCase{"WritePackTooLarge",
                      {"write", "--pack=251", "x.hex"},
                      "bad --pack value '251' (a number of bytes from 1 to 250)"},
        CBadUsageCase{"WritePackNegative",
                      {"write", "--pack=-57", "x.hex"},
                      "bad --pack value '-57' (a number of bytes from 1 to 250)"},
        CBadUsageCase{"WritePackWord",
                      {"write", "--pack=max", "x.hex"},
                      "bad --pack value 'max' (a number of bytes from 1 to 250)"},
        CBadUsageCase{"WritePackHuge",
                      {"write", "--pack=18446744073709551673", "x.hex"},
                      "bad --pack value '18446744073709551673' (a number of bytes from 1 to 250)"},
        CBadUsageCase{"WritePackEmpty",
                      {"write", "--pack=", "x.hex"},
                      "--pack is empty; give a number of bytes from 1 to 250"},
        CBadUsageCase{"InspectPackTooLarge",
                      {"inspect", "--pack=1000", "x.hex"},
                      "bad --pack value '1000' (a number of bytes from 1 to 250)"},
        CBadUsageCase{"InspectPackFraction",
                      {"inspect", "--pack=5.7", "x.hex"},
                      "bad --pack value '5.7' (a number of bytes from 1 to 250)"}),
    [](const ::testing::TestParamInfo<CBadUsageCase>& param) { return param.param.pszName; });

}  // namespace
