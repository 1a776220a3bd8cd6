// Every command's help and its refusal of bad usage, before any port, file or record is
// touched: the same on every system.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/cli/CliRunner.h"

namespace {

using corvanel::test::CCliResult;
using corvanel::test::RunCorvanel;

struct CUsageCase {
    const char* pszName;
    std::vector<std::string> args;
    int nExit;
    const char* pszOut;  ///< what standard output starts with ("" for nothing at all)
};

void PrintTo(const CUsageCase& c, std::ostream* out) {
    *out << c.pszName;
}

class ToolUsageTest : public ::testing::TestWithParam<CUsageCase> {};

TEST_P(ToolUsageTest, ExitsWithItsStatus) {
    const CUsageCase& c = GetParam();
    const CCliResult run = RunCorvanel(c.args);
    EXPECT_EQ(run.nExit, c.nExit) << run.strErr;
    if (*c.pszOut == '\0') {
        EXPECT_EQ(run.strOut, "");
        EXPECT_NE(run.strErr, "");  // a refusal says why
    } else {
        EXPECT_EQ(run.strOut.rfind(c.pszOut, 0), 0u) << run.strOut;
        EXPECT_EQ(run.strErr, "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ToolUsageTest,
    ::testing::Values(
        CUsageCase{"Help", {"--help"}, 0, "usage: corvanel COMMAND"},
        CUsageCase{"InspectHelp", {"inspect", "--help"}, 0, "usage: corvanel inspect"},
        CUsageCase{"PortsHelp", {"ports", "-h"}, 0, "usage: corvanel ports"},
        CUsageCase{"WriteHelp", {"write", "--help"}, 0, "usage: corvanel write"},
        CUsageCase{"RegisterHelp", {"register", "--help"}, 0, "usage: corvanel register"},
        CUsageCase{"HistoryHelp", {"history", "--help"}, 0, "usage: corvanel history"},
        CUsageCase{"UpdateHelp", {"update", "--help"}, 0, "usage: corvanel update"},
        CUsageCase{"PortsUnknownOption", {"ports", "--all"}, 2, ""},
        CUsageCase{"PortsArgument", {"ports", "--", "COM3"}, 2, ""},
        CUsageCase{"RegisterUnknownOption", {"register", "--force"}, 2, ""},
        CUsageCase{"RegisterPortWithoutValue", {"register", "--port"}, 2, ""},
        CUsageCase{"RegisterEmptyPort", {"register", "--port", ""}, 2, ""},
        CUsageCase{"RegisterFile", {"register", "--port", "COM3", "--", "x.fwu"}, 2, ""},
        CUsageCase{"HistoryZeroCount", {"history", "-n", "0"}, 2, ""},
        CUsageCase{"HistoryNegativeCount", {"history", "-n", "-5"}, 2, ""},
        CUsageCase{"HistoryArgument", {"history", "--", "x"}, 2, ""},
        CUsageCase{"UnknownCommand", {"flash"}, 2, ""}, CUsageCase{"NoCommand", {}, 2, ""}),
    [](const ::testing::TestParamInfo<CUsageCase>& param) { return param.param.pszName; });

}  // namespace
