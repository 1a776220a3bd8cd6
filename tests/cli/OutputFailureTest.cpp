// corvanel inspect, ports and --version, whose output is their result: output that cannot be
// written (a full disk, a pipe whose reader is gone) is a failure, not a silent 0.
#include <stdlib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tests/cli/ToolRun.h"
#include "tests/support/TestSupport.h"

namespace {

using corvanel::test::CTempDir;
using corvanel::test::CToolRun;
using corvanel::test::DataDir;
using corvanel::test::EToolOut;

struct COutputCase {
    const char* pszName;
    std::vector<std::string> args;
    EToolOut eOut;
    int nExit;
};

void PrintTo(const COutputCase& row, std::ostream* out) {
    *out << row.pszName;
}

class OutputFailureTest : public ::testing::TestWithParam<COutputCase> {
  protected:
    void SetUp() override {
        // No serial ports: `corvanel ports` still prints a line, and nothing of this machine.
        std::filesystem::create_directories(m_dir.Path() / "sys" / "class" / "tty");
        ::setenv("CORVANEL_SYSFS_ROOT", (m_dir.Path() / "sys").c_str(), 1);
    }
    void TearDown() override { ::unsetenv("CORVANEL_SYSFS_ROOT"); }

    CTempDir m_dir;
};

TEST_P(OutputFailureTest, EndsWithItsStatusAndSaysSo) {
    std::vector<std::string> args = GetParam().args;
    for (std::string& arg : args) {
        if (arg.rfind("@", 0) == 0) {
            arg = (DataDir() / "cli" / arg.substr(1)).string();
        }
    }
    CToolRun run(m_dir, args, GetParam().eOut);
    EXPECT_EQ(run.Wait(), GetParam().nExit) << "signal " << run.TermSignal() << ": " << run.Err();
    EXPECT_NE(run.Err().find("could not be written"), std::string::npos) << run.Err();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OutputFailureTest,
    ::testing::Values(
        COutputCase{
            "FramesToAFullDisk", {"inspect", "--frames", "@merged.hex"}, EToolOut::DevFull, 22},
        COutputCase{"SummaryToAFullDisk", {"inspect", "@merged.hex"}, EToolOut::DevFull, 22},
        COutputCase{"FramesToAClosedPipe",
                    {"inspect", "--frames", "@merged.hex"},
                    EToolOut::ClosedPipeNoSigpipe,
                    22},
        // A refused image keeps its own status: the verdict says more than the lost summary.
        COutputCase{
            "RefusedImageKeepsItsStatus", {"inspect", "@outside.hex"}, EToolOut::DevFull, 13},
        COutputCase{"PortsToAFullDisk", {"ports"}, EToolOut::DevFull, 22},
        COutputCase{
            "PortsJsonToAClosedPipe", {"ports", "--json"}, EToolOut::ClosedPipeNoSigpipe, 22},
        COutputCase{"VersionToAFullDisk", {"--version"}, EToolOut::DevFull, 22}),
    [](const ::testing::TestParamInfo<COutputCase>& param) { return param.param.pszName; });

}  // namespace
