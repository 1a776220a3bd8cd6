// corvanel update at a terminal: after a pulled cable it asks the operator before it writes
// again. The tool runs on a pseudo-terminal of the test's, which answers the question.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "sim/SimPorts.h"
#include "sim/Simulator.h"
#include "tests/cli/ToolRun.h"
#include "tests/sim/TestSim.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace std::chrono_literals;
using corvanel::test::CTempDir;

constexpr const char* kQuestion = "write again? [Y/n] ";

/// What a run on a terminal gave.
struct CTerminalRun {
    int nExit = -1;
    std::string strScreen;  ///< everything the tool put on the terminal
    int nQuestions = 0;
};

/// Runs `corvanel ARGS` in `dir` with a pseudo-terminal as its standard input, output and
/// error, and types each of `answers` when the question comes.
CTerminalRun RunOnTerminal(const CTempDir& dir, const std::vector<std::string>& args,
                           const std::vector<std::string>& answers) {
    const std::string program = (corvanel::test::BinDir() / "cli" / "corvanel").string();
    const std::string config = (dir.Path() / "config").string();
    const std::string state = (dir.Path() / "state").string();
    CTerminalRun run;
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        setenv("XDG_STATE_HOME", state.c_str(), 1);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& arg : args) {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    if (pid < 0) {
        ADD_FAILURE() << "forkpty failed";
        return run;
    }
    std::size_t answered = 0;
    std::size_t looked = 0;
    // Until the tool has closed the terminal (EIO), a minute at most.
    bool closed = false;
    for (int round = 0; round < 600 && !closed; ++round) {
        pollfd ready{master, POLLIN, 0};
        if (poll(&ready, 1, 100) <= 0) {
            continue;
        }
        char buffer[4096];
        const ssize_t got = read(master, buffer, sizeof buffer);
        if (got <= 0) {
            closed = true;
            break;
        }
        run.strScreen.append(buffer, static_cast<std::size_t>(got));
        for (std::size_t at = run.strScreen.find(kQuestion, looked); at != std::string::npos;
             at = run.strScreen.find(kQuestion, looked)) {
            looked = at + 1;
            ++run.nQuestions;
            if (answered < answers.size()) {
                const std::string line = answers[answered++] + "\n";
                EXPECT_EQ(write(master, line.data(), line.size()),
                          static_cast<ssize_t>(line.size()));
            }
        }
    }
    if (!closed) {
        ADD_FAILURE() << "the tool did not end within a minute:\n" << run.strScreen;
        kill(pid, SIGKILL);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
        run.nExit = WEXITSTATUS(status);
    }
    close(master);
    return run;
}

struct CPromptCase {
    const char* name;
    std::vector<std::string> answers;
    bool bWritesAgain;
    int nQuestions;
    bool bRewriteOption = false;  ///< --rewrite given: written again without a question
    friend void PrintTo(const CPromptCase& c, std::ostream* os) { *os << c.name; }
};

class UpdatePromptTest : public ::testing::TestWithParam<CPromptCase> {};

TEST_P(UpdatePromptTest, AsksBeforeItWritesAgain) {
    const CPromptCase& c = GetParam();
    CTempDir dir;
    dir.Write("fw.hex", corvanel::test::SmallImage());
    CSimComRegistry registry(dir.Path() / "config" / "CorvanelGUI" / "ComPorts.txt");
    corvanel::test::CTestSimSetup setup{
        ESimMode::Update, "ideal", {"data#3:hangup"}, dir.Path() / "ports", &registry};
    setup.restartAfter = 300ms;
    std::unique_ptr<CSimulator> sim = corvanel::test::StartTestSim(setup);
    ASSERT_NE(sim, nullptr);

    std::vector<std::string> args = {"update", "--port", sim->PortLink(ESimMode::Update).string(),
                                     "--wait", "20",     (dir.Path() / "fw.hex").string()};
    if (c.bRewriteOption) {
        args.insert(args.begin() + 1, "--rewrite");
    }
    const CTerminalRun run = RunOnTerminal(dir, args, c.answers);
    EXPECT_EQ(run.nQuestions, c.nQuestions) << run.strScreen;
    EXPECT_EQ(corvanel::test::CountTrace(*sim, "start#"), c.bWritesAgain ? 2 : 1);
    const std::vector<CJsonValue> records = corvanel::test::RunRecords(dir);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].Integer("rewrites", -1), c.bWritesAgain ? 1 : 0);
    if (c.bWritesAgain) {
        EXPECT_EQ(run.nExit, 0) << run.strScreen;
        EXPECT_EQ(sim->Version(), "01.033");
    } else {
        EXPECT_NE(run.nExit, 0);
        EXPECT_EQ(records[0].Integer("result", -1), run.nExit);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, UpdatePromptTest,
    ::testing::Values(CPromptCase{"Enter", {""}, true, 1}, CPromptCase{"No", {"n"}, false, 1},
                      // An answer it cannot read is asked again.
                      CPromptCase{"UnclearThenYes", {"perhaps", "Y"}, true, 2},
                      CPromptCase{"RewriteOptionAsksNothing", {}, true, 0, true}),
    [](const ::testing::TestParamInfo<CPromptCase>& param) {
        return std::string(param.param.name);
    });

}  // namespace
