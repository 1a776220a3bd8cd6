// corvanel inspect on what is no regular file, as POSIX systems have them.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/cli/ToolRun.h"
#include "tests/support/TestSupport.h"

namespace {

using corvanel::test::CTempDir;
using corvanel::test::CToolRun;

// What is no regular file is refused at once as a file that cannot be opened, before anything
// waits on it: a FIFO that nobody writes, a device without end, a folder.
class InspectNotAFileTest : public ::testing::TestWithParam<const char*> {};

TEST_P(InspectNotAFileTest, IsAnOpenErrorAtOnce) {
    const CTempDir dir;
    std::string path = GetParam();
    if (path == "FIFO") {
        path = (dir.Path() / "image.hex").string();
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    }
    CToolRun run(dir, {"inspect", path});
    // Far beyond what the refusal takes: only a tool stuck for good gets there.
    const int exit = run.WaitFor(std::chrono::seconds(30));
    ASSERT_NE(exit, CToolRun::kStillRunning) << "inspect is stuck on " << GetParam();
    EXPECT_EQ(exit, 21);
    EXPECT_EQ(run.Out(), "");
    EXPECT_EQ(run.Err().substr(0, run.Err().find('\n') + 1), "ERR : ファイルオープンエラー\n");
}

INSTANTIATE_TEST_SUITE_P(Files, InspectNotAFileTest,
                         ::testing::Values("FIFO", "/dev/zero", "/dev/null", "/"),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                             const std::string name = param.param;
                             return name == "FIFO"        ? std::string("Fifo")
                                    : name == "/dev/zero" ? std::string("DevZero")
                                    : name == "/dev/null" ? std::string("DevNull")
                                                          : std::string("Folder");
                         });

}  // namespace
