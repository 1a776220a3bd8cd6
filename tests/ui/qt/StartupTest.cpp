// The start of CorvanelGUI. One copy per user: the running copy listens for a later copy's
// request to raise its window; the later copy exits at once with 0. --version and --help answer
// on standard output without any window.
#include <signal.h>

#include <gtest/gtest.h>

#include <QTest>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/support/TestSupport.h"
#include "tests/ui/qt/ProgramRun.h"
#include "ui/qt/InstanceChannel.h"

namespace {

using namespace std::chrono_literals;
using corvanel::test::CProgramRun;
using corvanel::test::CProgramSetup;
using corvanel::test::CTempDir;
using corvanel::test::ReadFile;

TEST(InstanceChannelTest, ARequestRaisesTheRunningCopy) {
    CTempDir dir;
    const std::filesystem::path socket = dir.Path() / "CorvanelGUI.sock";
    dir.Write("CorvanelGUI.sock", "left by a crashed copy");
    CInstanceServer server;
    int raised = 0;
    ASSERT_TRUE(server.Listen(socket, [&raised] { ++raised; }));

    // The asking side blocks; it runs on a thread of its own while this one serves.
    bool answered = false;
    std::thread asker([&] { answered = AskRunningCopyToRaise(socket); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return raised == 1; }, 10000));
    asker.join();
    EXPECT_TRUE(answered);
    EXPECT_EQ(std::filesystem::status(socket).permissions() & std::filesystem::perms::others_all,
              std::filesystem::perms::none);
}

TEST(InstanceChannelTest, NobodyListeningIsNoAnswer) {
    CTempDir dir;
    EXPECT_FALSE(AskRunningCopyToRaise(dir.Path() / "CorvanelGUI.sock"));
}

/// What a run of the program without any display gave: its exit status and standard output.
struct CHeadlessRun {
    int nExit = -1;
    std::string strOut;
};

/// Runs CorvanelGUI with `args` to its end, with no display (no DISPLAY, WAYLAND_DISPLAY or
/// QT_QPA_PLATFORM), as from a terminal on a server or in a package's checks.
CHeadlessRun RunHeadless(const std::vector<std::string>& args) {
    CTempDir dir;
    CProgramSetup setup;
    setup.args = args;
    setup.unset = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
    setup.outFile = dir.Path() / "out.txt";
    CProgramRun run(setup);
    return {run.WaitFor(20s), ReadFile(dir.Path() / "out.txt")};
}

// Without a display the toolkit could not start: these answers must come before it, and before
// the command-line check, which would take "--version" for a missing file.
TEST(StartupOptionsTest, VersionNeedsNoDisplay) {
    const CHeadlessRun run = RunHeadless({"--version"});
    EXPECT_EQ(run.nExit, 0);
    EXPECT_EQ(run.strOut, "CorvanelGUI " CORVANEL_PROJECT_VERSION " (firmware 01.033)\n");
}

TEST(StartupOptionsTest, HelpNeedsNoDisplay) {
    const CHeadlessRun run = RunHeadless({"--help"});
    EXPECT_EQ(run.nExit, 0);
    EXPECT_EQ(run.strOut.rfind("Usage: CorvanelGUI [/M chip|address] [/S HEX] [/C N] [FILE]\n", 0),
              0u)
        << run.strOut;
}

TEST(SecondCopyTest, AsksTheFirstToRaiseAndExitsWithZero) {
    // The test's main points XDG_RUNTIME_DIR at a private folder: the lock and socket live there.
    const std::filesystem::path socket =
        std::filesystem::path(getenv("XDG_RUNTIME_DIR")) / "CorvanelGUI.sock";
    CProgramRun first({});
    ASSERT_TRUE(first.Started());
    for (int i = 0; i < 500 && !std::filesystem::exists(socket); ++i) {
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(std::filesystem::exists(socket));

    CProgramSetup secondSetup;
    secondSetup.args = {"/Mchip"};
    CProgramRun second(secondSetup);
    EXPECT_EQ(second.WaitFor(20s), 0);
    EXPECT_EQ(first.WaitFor(200ms), CProgramRun::kStillRunning);  // the first copy runs on

    first.Signal(SIGTERM);  // idle: it ends as a close ends it
    EXPECT_EQ(first.WaitFor(20s), 0);
    // With the first copy gone, its lock does not keep a new copy out.
    CProgramRun third({});
    EXPECT_EQ(third.WaitFor(1s), CProgramRun::kStillRunning);
}

}  // namespace
