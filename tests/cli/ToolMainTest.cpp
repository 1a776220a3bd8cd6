// The tool's own options, before any command.
#include <gtest/gtest.h>

#include <string>

#include "tests/cli/CliRunner.h"

namespace {

using corvanel::test::CCliResult;
using corvanel::test::RunCorvanel;

TEST(ToolMain, VersionNamesTheToolAndTheFirmwareItInstalls) {
    const CCliResult run = RunCorvanel({"--version"});
    EXPECT_EQ(run.nExit, 0) << run.strErr;
    EXPECT_EQ(run.strOut, "corvanel " CORVANEL_PROJECT_VERSION " (firmware 01.033)\n");
    EXPECT_EQ(run.strErr, "");
}

}  // namespace
