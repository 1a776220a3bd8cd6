// corvanel inspect on what is no regular file, as POSIX systems have them.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/cli/ToolRun.h"
#include "tests/support/TestSupport.h"

namespace {

using corvanel::test::CTempDir;
using corvanel::test::CToolRun;

struct CNotAFileCase {
    const char* pszName;
    const char* pszPath;
    const char* pszWhy;
};

class InspectNotAFileTest : public ::testing::TestWithParam<CNotAFileCase> {};

// A device or a folder is refused at once, before anything waits on it, with what it is.
TEST_P(InspectNotAFileTest, IsAnOpenErrorThatSaysWhatItIs) {
    const CTempDir dir;
    CToolRun run(dir, {"inspect", GetParam().pszPath});
    // Far beyond what the refusal takes: only a tool stuck for good gets there.
    const int exit = run.WaitFor(std::chrono::seconds(30));
    ASSERT_NE(exit, CToolRun::kStillRunning) << "inspect is stuck on " << GetParam().pszPath;
    EXPECT_EQ(exit, 21);
    EXPECT_EQ(run.Out(), "");
    EXPECT_EQ(run.Err(),
              std::string("ERR : ファイルオープンエラー\ncorvanel inspect: cannot open '") +
                  GetParam().pszPath + "': " + GetParam().pszWhy + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Files, InspectNotAFileTest,
    ::testing::Values(
        CNotAFileCase{"DevZero", "/dev/zero", "it is a character device, not an image file"},
        CNotAFileCase{"DevNull", "/dev/null", "it is a character device, not an image file"},
        CNotAFileCase{"Folder", "/", "it is a folder"}),
    [](const ::testing::TestParamInfo<CNotAFileCase>& param) { return param.param.pszName; });

const std::string kImage = ":0400000001020304F2\n:00000001FF\n";

/// Waits at most 30 s for the end of `run`; the exit status.
int Finish(CToolRun& run) {
    const int exit = run.WaitFor(std::chrono::seconds(30));
    EXPECT_NE(exit, CToolRun::kStillRunning) << "inspect is stuck";
    return exit;
}

void ExpectInspected(CToolRun& run, const std::string& name) {
    EXPECT_EQ(Finish(run), 0) << run.Err();
    EXPECT_NE(run.Out().find("file:        " + name + "\n"), std::string::npos) << run.Out();
    EXPECT_NE(run.Out().find("size:        " + std::to_string(kImage.size()) + " bytes\n"),
              std::string::npos)
        << run.Out();
    EXPECT_NE(run.Out().find("verdict:     the whole image would be written\n"), std::string::npos)
        << run.Out();
}

// A FIFO given by its path is read to its end, as standard input is, once its writer comes.
TEST(InspectStream, AFifoIsReadWhole) {
    const CTempDir dir;
    const std::string fifo = (dir.Path() / "image.hex").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    CToolRun run(dir, {"inspect", "--window", "0:FFFF", fifo});
    int writer = -1;
    for (int i = 0; i < 3000 && writer < 0; ++i) {
        writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);  // once it reads
        if (writer < 0) {
            ASSERT_EQ(run.WaitFor(std::chrono::milliseconds(10)), CToolRun::kStillRunning)
                << run.Err();
        }
    }
    ASSERT_GE(writer, 0) << "inspect never opened the FIFO";
    ASSERT_EQ(write(writer, kImage.data(), kImage.size()), static_cast<ssize_t>(kImage.size()));
    close(writer);
    ExpectInspected(run, fifo);
}

// What a shell's <(...) hands over: /dev/fd/N, a pipe or a socket the tool inherits.
TEST(InspectStream, AnInheritedPipeOrSocketIsReadThroughItsDescriptorPath) {
    for (const bool socket : {false, true}) {
        const CTempDir dir;
        int ends[2] = {-1, -1};
        // Not closed on exec: the tool inherits the reading end, as from a shell.
        ASSERT_EQ(socket ? socketpair(AF_UNIX, SOCK_STREAM, 0, ends) : pipe(ends), 0);
        ASSERT_EQ(write(ends[1], kImage.data(), kImage.size()),
                  static_cast<ssize_t>(kImage.size()));
        close(ends[1]);
        const std::string path = "/dev/fd/" + std::to_string(ends[0]);
        CToolRun run(dir, {"inspect", "--window", "0:FFFF", path});
        close(ends[0]);
        SCOPED_TRACE(socket ? "socket" : "pipe");
        ExpectInspected(run, path);
    }
}

}  // namespace
