// The start of CorvanelGUI. One copy per user: the running copy listens for a later copy's
// request to raise its window; the later copy exits at once with 0. --version and --help answer
// on standard output without any window.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QTest>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TestSupport.h"
#include "ui/qt/InstanceChannel.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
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

pid_t Start(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    return posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 ? pid : -1;
}

/// The exit status of `pid` if it ends within `timeout`, else -1 (still running).
int WaitFor(pid_t pid, std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        std::this_thread::sleep_for(20ms);
    }
    return -1;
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
    const std::string out = (dir.Path() / "out.txt").string();
    std::vector<char*> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (std::strncmp(*entry, "DISPLAY=", 8) != 0 &&
            std::strncmp(*entry, "WAYLAND_DISPLAY=", 16) != 0 &&
            std::strncmp(*entry, "QT_QPA_PLATFORM=", 16) != 0) {
            env.push_back(*entry);
        }
    }
    env.push_back(nullptr);
    std::vector<std::string> all = {CORVANEL_GUI_PROGRAM};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : all) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    CHeadlessRun run;
    int status = 0;
    if (spawned == 0 && waitpid(pid, &status, 0) == pid) {
        run.nExit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    run.strOut = ReadFile(out);
    return run;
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
    const pid_t first = Start({CORVANEL_GUI_PROGRAM});
    ASSERT_GT(first, 0);
    for (int i = 0; i < 500 && !std::filesystem::exists(socket); ++i) {
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(std::filesystem::exists(socket));

    const pid_t second = Start({CORVANEL_GUI_PROGRAM, "/Mchip"});
    EXPECT_EQ(WaitFor(second, 20s), 0);
    EXPECT_EQ(WaitFor(first, 200ms), -1);  // the first copy runs on

    kill(first, SIGTERM);
    EXPECT_EQ(WaitFor(first, 20s), 128 + SIGTERM);
    // With the first copy gone, its lock does not keep a new copy out.
    const pid_t third = Start({CORVANEL_GUI_PROGRAM});
    EXPECT_EQ(WaitFor(third, 1s), -1);
    kill(third, SIGTERM);
    WaitFor(third, 20s);
}

}  // namespace
