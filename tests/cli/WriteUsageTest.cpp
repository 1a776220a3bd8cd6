// corvanel write's refusals of bad usage, before any port is touched.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "app/Settings.h"
#include "tests/cli/ToolRun.h"
#include "tests/support/TestSupport.h"

namespace {

using corvanel::test::CTempDir;
using corvanel::test::CToolRun;

struct CUsageCase {
    const char* pszName;
    std::vector<std::string> args;
    const char* pszOut;          ///< what standard output starts with
    bool bSettingsPort = false;  ///< the settings name a port, which must not be used
};

void PrintTo(const CUsageCase& row, std::ostream* out) {
    *out << row.pszName;
}

class WriteUsageTest : public ::testing::TestWithParam<CUsageCase> {};

TEST_P(WriteUsageTest, IsRefusedWithStatusTwo) {
    CTempDir dir;
    if (GetParam().bSettingsPort) {
        const CStatus written =
            WriteComPort(dir.Path() / "config" / "CorvanelGUI" / "BrindlecastFV01.033.ini", 98);
        ASSERT_TRUE(written) << written.Text();
    }
    CToolRun run(dir, GetParam().args);
    EXPECT_EQ(run.Wait(), 2) << run.Out() << run.Err();
    EXPECT_EQ(run.Out().rfind(GetParam().pszOut, 0), 0u) << run.Out();
    EXPECT_NE(run.Err(), "");
    EXPECT_EQ(run.Out().find("COM98"), std::string::npos) << run.Out();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WriteUsageTest,
    ::testing::Values(
        // No --port and no COM in the settings: the window's own line, then the hint.
        CUsageCase{"NoPortAnywhere", {"write", "image.fwu"}, "COMポートを設定してください。\n"},
        CUsageCase{"BadPortName", {"write", "--port", "XYZ", "image.fwu"}, ""},
        CUsageCase{"ComWithoutNumber", {"write", "--port", "COM", "image.fwu"}, ""},
        CUsageCase{"PortWithoutValue", {"write", "--port"}, ""},
        CUsageCase{"UnknownOption", {"write", "--fast", "image.fwu"}, ""},
        CUsageCase{"TwoFiles", {"write", "--port", "COM3", "a.fwu", "b.fwu"}, ""},
        // An empty value (an unset variable in a script) is no way to ask for the settings'
        // port, which may be another controller.
        CUsageCase{"EmptyPort", {"write", "--port", "", "image.fwu"}, "", true},
        CUsageCase{"EmptyPortWithEquals", {"write", "--port=", "image.fwu"}, "", true}),
    [](const ::testing::TestParamInfo<CUsageCase>& param) { return param.param.pszName; });

}  // namespace
