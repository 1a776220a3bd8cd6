// corvanel register against the simulator in normal mode over a real pseudo-terminal: the tool
// runs as its own process, the controller in this one.
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <ostream>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/SimPorts.h"
#include "sim/Simulator.h"
#include "tests/cli/ToolRun.h"
#include "tests/sim/TestSim.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace std::chrono_literals;
using corvanel::test::CTempDir;
using corvanel::test::CToolRun;
using corvanel::test::StartTestSim;

const std::string kStart = "バージョン登録変更開始...\n";
const std::string kNoCommunication =
    "ERR : バージョン登録変更エラー　通信が開始できませんでした。\n";
const std::string kNotNeeded = "ファームウェアバージョンの変更は必要ありません。\n";
const std::string kResetLines = "リセット中...\nコントローラをリセットしました。\n";
const std::string kRegistered =
    "ファームウェアバージョンの変更が正常に終了しました。\nコントローラをリセットします。\n" +
    kResetLines;
const std::string kFailed =
    "ファームウェアバージョンの変更が失敗しました。\nコントローラをリセットします。\n" +
    kResetLines;

class RegisterEndToEndTest : public ::testing::Test {
  protected:
    /// A controller in normal mode, its ports entered in the tool's registry.
    std::unique_ptr<CSimulator> StartSim(const std::vector<std::string>& faults = {},
                                         const std::string& folder = "ports") {
        return StartTestSim(
            {ESimMode::Normal, "ideal", faults, m_dir.Path() / folder, &m_registry});
    }

    int Register(const std::vector<std::string>& args) {
        std::vector<std::string> all = {"register"};
        all.insert(all.end(), args.begin(), args.end());
        CToolRun run(m_dir, all);
        const int status = run.Wait();
        m_strOut = run.Out();
        m_strErr = run.Err();
        return status;
    }

    CTempDir m_dir;
    CSimComRegistry m_registry{m_dir.Path() / "config" / "CorvanelGUI" / "ComPorts.txt"};
    std::string m_strOut;
    std::string m_strErr;
};

TEST_F(RegisterEndToEndTest, RegistersThenFindsItCurrentAfterTheReset) {
    std::unique_ptr<CSimulator> sim = StartSim();
    const unsigned generation = sim->Generation();
    const std::string port = "COM" + std::to_string(sim->ComNumber(ESimMode::Normal));

    EXPECT_EQ(Register({"--port", port}), 0) << m_strErr;
    EXPECT_EQ(m_strOut, kStart + kRegistered);
    EXPECT_EQ(sim->Version(), "01.033");

    ASSERT_TRUE(sim->WaitForPort(generation, 10s));  // back from its reset
    EXPECT_EQ(Register({}), 0) << m_strErr;          // the one controller port, found by its name
    EXPECT_EQ(m_strOut, kStart + kNotNeeded);
    EXPECT_NE(m_strErr.find(port), std::string::npos);
}

struct CFaultCase {
    const char* name;
    std::string strFault;
    int nExit;
    std::string strOut;
    std::string strVersion;  ///< registered afterwards
    friend void PrintTo(const CFaultCase& c, std::ostream* os) { *os << c.name; }
};

class RegisterFaultTest : public RegisterEndToEndTest,
                          public ::testing::WithParamInterface<CFaultCase> {};

TEST_P(RegisterFaultTest, ExitStatusAndLog) {
    std::unique_ptr<CSimulator> sim = StartSim({GetParam().strFault});
    EXPECT_EQ(Register({"--port", sim->PortLink(ESimMode::Normal).string()}), GetParam().nExit)
        << m_strErr;
    EXPECT_EQ(m_strOut, GetParam().strOut);
    EXPECT_EQ(sim->Version(), GetParam().strVersion);
    if (GetParam().nExit == 20) {
        EXPECT_NE(m_strErr.find("did not answer MODE?"), std::string::npos) << m_strErr;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RegisterFaultTest,
    ::testing::Values(
        CFaultCase{"ModeUnanswered", "MODE?:noreply", 20, kStart + kNoCommunication, "01.032"},
        // No version read: it is written, and confirmed.
        CFaultCase{"ReadUnanswered", "FV_FR:noreply", 0, kStart + kRegistered, "01.033"},
        CFaultCase{"ReadSaysCurrent", "FV_FR:reply=01.033", 0, kStart + kNotNeeded, "01.032"},
        // Registered, but the confirmation is lost: reported as not confirmed.
        CFaultCase{"WriteUnanswered", "FV_FS:noreply", 1, kStart + kFailed, "01.033"},
        CFaultCase{"WriteRefused", "FV_FS:reply=ERROR", 1, kStart + kFailed, "01.033"},
        CFaultCase{"WriteAnswerLate", "FV_FS:delay=400ms", 1, kStart + kFailed, "01.033"}),
    [](const ::testing::TestParamInfo<CFaultCase>& param) {
        return std::string(param.param.name);
    });

const std::string kCancelled = "バージョン登録変更をキャンセルしました。\n";

// Under the thread sanitizer a signal sent to the instrumented tool while it sleeps between its
// polls was seen lost now and then on a loaded machine: delivered and caught by the sanitizer's
// runtime, the tool's own handler never run (the same tests never lost one in the other
// builds). Requests within kStopRequestSpan are one request, so there the test sends the same
// request three times within the tool's 200 ms reply wait instead of once. Only into a reply
// wait: a stop ends the wait after the reset at once, and the tool, its handler gone, would be
// ended by a repeat. There a lost request changes nothing the test sees.
#if defined(__SANITIZE_THREAD__)
constexpr int kSignalSends = 3;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr int kSignalSends = 3;
#else
constexpr int kSignalSends = 1;
#endif
#else
constexpr int kSignalSends = 1;
#endif

constexpr const char* kTooLate =
    "corvanel register: the stop request came after the version was registered: the "
    "registration is complete and the controller was reset\n";

struct CStopCase {
    const char* name;
    const char* pszCommand;  ///< the stop is asked as the controller receives this command
    int nSignal;
    int nExit;
    std::string strOut;
    int nResets;  ///< "RESET:" commands the controller received
    bool bVersionWritten;
    std::vector<std::string> faults = {};
    /// What stderr says; not looked at when null (a stop in the reset's wait is sent once, and
    /// the thread sanitizer's runtime may lose it without changing the result).
    const char* pszErr = "";
    friend void PrintTo(const CStopCase& c, std::ostream* os) { *os << c.name; }
};

class RegisterStopTest : public RegisterEndToEndTest,
                         public ::testing::WithParamInterface<CStopCase> {};

// A stop signal ends the registration at its next step, with the reset after a version write,
// and the run is recorded; once the reset is out the run ends with its own result.
TEST_P(RegisterStopTest, EndsAtTheNextStepAndIsRecorded) {
    const CStopCase& c = GetParam();
    // The tool's process id as the simulator's thread may signal it: 0 until the tool runs, -1 once
    // it has ended. It is cleared before the tool is reaped, so no signal can reach an id the
    // system has given to another process, nor kill(-1), which as root reaches every process.
    std::mutex toolLock;
    pid_t tool = 0;
    const auto toolId = [&] {
        const std::lock_guard<std::mutex> hold(toolLock);
        return tool;
    };
    const auto signalTool = [&](int signal) {
        const std::lock_guard<std::mutex> hold(toolLock);
        return tool > 0 && kill(tool, signal) == 0;
    };
    const std::string trigger = std::string("\"") + c.pszCommand;
    std::unique_ptr<CSimulator> sim =
        StartTestSim({ESimMode::Normal, "ideal", c.faults, m_dir.Path() / "ports", &m_registry,
                      [&](const std::string& line) {
                          // On the simulator's thread, as the command comes: well within the tool's
                          // wait. The test thread stores the tool's process id just after fork;
                          // should it be held up there, the id is waited for.
                          if (line.rfind(trigger, 0) != 0) {
                              return;
                          }
                          for (int i = 0; i < 500 && toolId() == 0; ++i) {
                              std::this_thread::sleep_for(1ms);
                          }
                          const int sends =
                              std::string(c.pszCommand) != "RESET:" ? kSignalSends : 1;
                          for (int send = 0; send < sends; ++send) {
                              if (send > 0) {
                                  std::this_thread::sleep_for(20ms);
                              }
                              if (!signalTool(c.nSignal)) {
                                  break;
                              }
                          }
                      }});
    ASSERT_NE(sim, nullptr);
    CToolRun run(m_dir, {"register", "--port", sim->PortLink(ESimMode::Normal).string()});
    {
        const std::lock_guard<std::mutex> hold(toolLock);
        tool = run.Pid();
    }
    siginfo_t ended{};
    waitid(P_PID, static_cast<id_t>(run.Pid()), &ended, WEXITED | WNOWAIT);  // not reaped yet
    {
        const std::lock_guard<std::mutex> hold(toolLock);
        tool = -1;
    }
    const int status = run.Wait();
    EXPECT_EQ(status, c.nExit) << "signal " << run.TermSignal() << ": " << run.Err();
    EXPECT_EQ(run.Out(), c.strOut);
    if (c.pszErr != nullptr) {
        EXPECT_EQ(run.Err(), c.pszErr);
    }
    for (int i = 0; i < 200 && corvanel::test::CountTrace(*sim, "\"RESET:") < c.nResets; ++i) {
        std::this_thread::sleep_for(10ms);  // the simulator reads what the tool left
    }
    EXPECT_EQ(corvanel::test::CountTrace(*sim, "\"RESET:"), c.nResets);

    const std::vector<CJsonValue> records = corvanel::test::RunRecords(m_dir);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].Integer("result", -1), c.nExit);
    EXPECT_EQ(records[0].String("result_text") + "\n",
              c.nExit == 12 ? kCancelled : kRegistered.substr(0, kRegistered.find('\n') + 1));
    EXPECT_EQ(records[0].String("version_written"), c.bVersionWritten ? "01.033" : "");
}

INSTANTIATE_TEST_SUITE_P(
    Steps, RegisterStopTest,
    ::testing::Values(
        CStopCase{"WaitingForTheMode", "MODE?", SIGINT, 12, kStart + kCancelled, 0, false},
        CStopCase{"WaitingForTheVersion", "FV_FR:", SIGTERM, 12, kStart + kCancelled, 0, false},
        // The controller confirms the version within the wait: it is registered, and the
        // stop that came meanwhile is said to have come too late.
        CStopCase{"AfterTheVersionWrite",
                  "FV_FS:",
                  SIGHUP,
                  0,
                  kStart + kRegistered,
                  1,
                  true,
                  {},
                  kTooLate},
        CStopCase{"AfterAnUnconfirmedVersionWrite",
                  "FV_FS:",
                  SIGHUP,
                  12,
                  kStart + kCancelled + kResetLines,
                  1,
                  true,
                  {"FV_FS:reply=ERROR"}},
        // The reset is out: nothing is left to stop, and the wait for the restart ends early.
        CStopCase{
            "AfterTheReset", "RESET:", SIGINT, 0, kStart + kRegistered, 1, true, {}, nullptr}),
    [](const ::testing::TestParamInfo<CStopCase>& param) { return std::string(param.param.name); });

TEST_F(RegisterEndToEndTest, PortThatCannotBeOpenedIsExplained) {
    EXPECT_EQ(Register({"--port", (m_dir.Path() / "no-such-port").string()}), 20);
    EXPECT_EQ(m_strOut, kStart + kNoCommunication);
    EXPECT_NE(m_strErr.find("cannot open"), std::string::npos) << m_strErr;
    EXPECT_NE(m_strErr.find("normal mode"), std::string::npos) << m_strErr;
}

TEST_F(RegisterEndToEndTest, UsageErrorsAndPortsToChooseFrom) {
    EXPECT_EQ(Register({"--port", ""}), 2);
    EXPECT_EQ(Register({"--port="}), 2);
    EXPECT_EQ(Register({"--bogus"}), 2);
    EXPECT_EQ(Register({"--help"}), 0);
    EXPECT_NE(m_strOut.find("usage: corvanel register"), std::string::npos);

    EXPECT_EQ(Register({}), 2);  // no controller present
    EXPECT_NE(m_strErr.find("no \"Stage Controller Usb Cdc Port\" port"), std::string::npos)
        << m_strErr;
    EXPECT_EQ(m_strOut, "");

    std::unique_ptr<CSimulator> first = StartSim({}, "first");
    std::unique_ptr<CSimulator> second = StartSim({}, "second");
    EXPECT_EQ(Register({}), 2);  // two of them: the tool names both and touches neither
    EXPECT_NE(m_strErr.find("(COM" + std::to_string(first->ComNumber(ESimMode::Normal)) + ")"),
              std::string::npos)
        << m_strErr;
    EXPECT_NE(m_strErr.find("(COM" + std::to_string(second->ComNumber(ESimMode::Normal)) + ")"),
              std::string::npos)
        << m_strErr;
    EXPECT_EQ(m_strOut, "");
    EXPECT_EQ(first->Version(), "01.032");
}

}  // namespace
