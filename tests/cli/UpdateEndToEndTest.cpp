// corvanel update against the simulator over real pseudo-terminals: the tool runs as its own
// process and follows the controller, which runs in this one, from update mode across its
// restart into normal mode.
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <ostream>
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
using corvanel::test::CountTrace;
using corvanel::test::CTempDir;
using corvanel::test::CToolRun;
using corvanel::test::RunRecords;
using corvanel::test::SmallImage;
using corvanel::test::StartTestSim;

constexpr std::uint32_t kWindowStart = 0xFFF80000u;
constexpr const char* kRestartNow = "Restart the controller now: its Restart key\n";
constexpr int kExitNotBack = 23;

const std::string kWriteLog = "アップデートを開始します。 \nアップデート中... \n";
const std::string kRegisterStart = "バージョン登録変更開始...\n";
const std::string kRegistered =
    "ファームウェアバージョンの変更が正常に終了しました。\nコントローラをリセットします。\n"
    "リセット中...\nコントローラをリセットしました。\n";

/// What SmallImage() puts into the flash: byte b of record i is (i + b) & 0xFF.
std::vector<std::uint8_t> SmallImageBytes() {
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < 40; ++i) {
        for (int b = 0; b < 16; ++b) {
            bytes.push_back(static_cast<std::uint8_t>((i + b) & 0xFF));
        }
    }
    return bytes;
}

class UpdateEndToEndTest : public ::testing::Test {
  protected:
    void SetUp() override { m_dir.Write("fw.hex", SmallImage()); }

    /// A controller in update mode at `location`, its ports entered in the tool's registry.
    std::unique_ptr<CSimulator> StartSim(std::optional<std::chrono::milliseconds> restartAfter,
                                         const std::vector<std::string>& faults = {},
                                         const std::string& location = "",
                                         const std::string& folder = "ports",
                                         std::function<void(const std::string&)> onTrace = {}) {
        corvanel::test::CTestSimSetup setup{ESimMode::Update,      "ideal",     faults,
                                            m_dir.Path() / folder, &m_registry, onTrace};
        setup.restartAfter = restartAfter;
        setup.strLocation = location;
        return StartTestSim(setup);
    }

    int Update(const std::vector<std::string>& args) {
        std::vector<std::string> all = {"update"};
        all.insert(all.end(), args.begin(), args.end());
        all.push_back((m_dir.Path() / "fw.hex").string());
        CToolRun run(m_dir, all);
        const int status = run.Wait();
        m_strOut = run.Out();
        m_strErr = run.Err();
        return status;
    }

    static bool FlashHoldsTheImage(const CSimulator& sim) {
        const std::vector<std::uint8_t> expected = SmallImageBytes();
        return sim.ReadFlash(kWindowStart,
                             kWindowStart + static_cast<std::uint32_t>(expected.size()) - 1) ==
               expected;
    }

    CTempDir m_dir;
    CSimComRegistry m_registry{m_dir.Path() / "config" / "CorvanelGUI" / "ComPorts.txt"};
    std::string m_strOut;
    std::string m_strErr;
};

TEST_F(UpdateEndToEndTest, WritesFollowsTheRestartRegistersAndConfirms) {
    std::unique_ptr<CSimulator> sim = StartSim(300ms);
    ASSERT_NE(sim, nullptr);

    // No --port: the one controller port present, in update mode.
    EXPECT_EQ(Update({"--wait", "20"}), 0) << m_strErr;
    EXPECT_TRUE(FlashHoldsTheImage(*sim));
    EXPECT_EQ(sim->Version(), "01.033");
    EXPECT_EQ(m_strOut.rfind(kWriteLog, 0), 0u) << m_strOut;
    EXPECT_NE(m_strOut.find(kRegisterStart + kRegistered), std::string::npos) << m_strOut;
    EXPECT_NE(m_strErr.find(kRestartNow), std::string::npos) << m_strErr;
    EXPECT_NE(m_strErr.find("reports version 01.033"), std::string::npos) << m_strErr;
    // Asked once by the registration, once more to confirm after its reset.
    EXPECT_EQ(CountTrace(*sim, "\"FV_FR:"), 2);

    const std::vector<CJsonValue> records = RunRecords(m_dir);
    ASSERT_EQ(records.size(), 1u);
    const CJsonValue& record = records[0];
    EXPECT_EQ(record.String("operation"), "update");
    EXPECT_EQ(record.Integer("result", -1), 0);
    EXPECT_EQ(record.String("location"), sim->Identity(ESimMode::Update).strLocation);
    EXPECT_EQ(record.Find("port")->Integer("com"), sim->ComNumber(ESimMode::Update));
    ASSERT_NE(record.Find("normal_port"), nullptr);
    EXPECT_EQ(record.Find("normal_port")->Integer("com"), sim->ComNumber(ESimMode::Normal));
    EXPECT_EQ(record.Integer("frames", -1), 42);
    EXPECT_EQ(record.Integer("rewrites", -1), 0);
    EXPECT_EQ(record.Find("write")->Integer("result", -1), 0);
    EXPECT_EQ(record.Find("register")->Integer("result", -1), 0);
    EXPECT_EQ(record.String("version_read"), "01.032");
    EXPECT_EQ(record.String("version_written"), "01.033");
    EXPECT_EQ(record.String("version_confirmed"), "01.033");

    // history shows it beside a record of an earlier version, which reads as before.
    const std::filesystem::path file = m_dir.Path() / "state" / "CorvanelGUI" / "runs.jsonl";
    m_dir.Write("state/CorvanelGUI/runs.jsonl",
                "{\"time\":\"2026-01-02T03:04:05.678Z\",\"program\":\"corvanel\","
                "\"operation\":\"register\",\"port\":{\"com\":9,\"device\":null,"
                "\"serial\":null},\"version_read\":\"01.031\",\"version_written\":null,"
                "\"result\":0,\"result_text\":\"x\",\"elapsed_ms\":400}\n" +
                    corvanel::test::ReadFile(file));
    CToolRun history(m_dir, {"history"});
    ASSERT_EQ(history.Wait(), 0) << history.Err();
    const std::string table = history.Out();
    EXPECT_NE(table.find("register  COM9  version 01.031"), std::string::npos) << table;
    const std::string normal = "COM" + std::to_string(sim->ComNumber(ESimMode::Normal));
    EXPECT_NE(table.find("@" + record.String("location") + "; then " + normal), std::string::npos)
        << table;
    EXPECT_NE(table.find("version 01.032 -> 01.033, reads 01.033  0 "), std::string::npos) << table;
}

TEST_F(UpdateEndToEndTest, AControllerThatNeverComesBackEndsWithItsOwnStatus) {
    std::unique_ptr<CSimulator> sim = StartSim(std::nullopt);  // nobody presses Restart
    ASSERT_NE(sim, nullptr);
    const std::string port = sim->PortLink(ESimMode::Update).string();

    EXPECT_EQ(Update({"--port", port, "--wait", "1"}), kExitNotBack) << m_strErr;
    EXPECT_TRUE(FlashHoldsTheImage(*sim));
    EXPECT_EQ(sim->Version(), "01.032");
    // The write's log and nothing more: no registration was started.
    EXPECT_EQ(m_strOut.rfind(kWriteLog + "正常に終了しました。 \n【書込時間 : ", 0), 0u)
        << m_strOut;
    EXPECT_EQ(m_strOut.find(kRegisterStart), std::string::npos) << m_strOut;
    // Which port and where it waited for.
    EXPECT_NE(m_strErr.find("did not come back in normal mode within 1 s"), std::string::npos)
        << m_strErr;
    EXPECT_NE(m_strErr.find("COM" + std::to_string(sim->ComNumber(ESimMode::Update))),
              std::string::npos)
        << m_strErr;
    EXPECT_NE(m_strErr.find(sim->Identity(ESimMode::Update).strLocation), std::string::npos)
        << m_strErr;

    const std::vector<CJsonValue> records = RunRecords(m_dir);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].Integer("result", -1), kExitNotBack);
    EXPECT_EQ(records[0].Find("write")->Integer("result", -1), 0);
    EXPECT_EQ(records[0].Find("register")->eKind, CJsonValue::EKind::Null);
}

// --json: the run's record is the one document on stdout, the log goes to stderr.
TEST_F(UpdateEndToEndTest, JsonPrintsTheRecordAndLogsOnStderr) {
    std::unique_ptr<CSimulator> sim = StartSim(std::nullopt);
    ASSERT_NE(sim, nullptr);
    EXPECT_EQ(Update({"--json", "--wait", "1"}), kExitNotBack) << m_strErr;
    CJsonValue record;
    ASSERT_TRUE(ParseJson(m_strOut, record)) << m_strOut;
    EXPECT_EQ(record.String("operation"), "update");
    EXPECT_EQ(record.Integer("result", -1), kExitNotBack);
    EXPECT_NE(m_strErr.find(kWriteLog), std::string::npos) << m_strErr;
    ASSERT_EQ(RunRecords(m_dir).size(), 1u);
    EXPECT_EQ(RunRecords(m_dir)[0].String("time"), record.String("time"));
}

// Without --port and two controllers present, nothing is written: both are named.
TEST_F(UpdateEndToEndTest, TwoControllersAndNoPortIsBadUsageNamingBoth) {
    std::unique_ptr<CSimulator> one = StartSim(std::nullopt, {}, "sim-one", "one");
    std::unique_ptr<CSimulator> two = StartSim(std::nullopt, {}, "sim-two", "two");
    ASSERT_NE(one, nullptr);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(Update({}), 2);
    EXPECT_EQ(m_strOut, "");
    for (const CSimulator* sim : {one.get(), two.get()}) {
        EXPECT_NE(m_strErr.find(sim->PortLink(ESimMode::Update).string()), std::string::npos)
            << m_strErr;
        EXPECT_EQ(CountTrace(*sim, "start#"), 0);
    }
    EXPECT_NE(m_strErr.find("choose one with --port"), std::string::npos) << m_strErr;
}

// Two controllers side by side, the other one restarted into normal mode while this one's write
// ends: the update registers the one it wrote, found at its own location.
TEST_F(UpdateEndToEndTest, FollowsTheControllerItWroteNotAnotherOne) {
    std::unique_ptr<CSimulator> other = StartSim(std::nullopt, {}, "sim-other", "other");
    ASSERT_NE(other, nullptr);
    std::unique_ptr<CSimulator> sim = StartSim(1500ms, {}, "sim-mine", "mine");
    ASSERT_NE(sim, nullptr);

    std::vector<std::string> args = {"update", "--port", sim->PortLink(ESimMode::Update).string(),
                                     (m_dir.Path() / "fw.hex").string()};
    CToolRun run(m_dir, args);
    for (int i = 0; i < 1000 && CountTrace(*sim, "end#") == 0; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(CountTrace(*sim, "end#"), 1);
    other->Restart();  // its normal-mode port comes first, at its own location
    EXPECT_EQ(run.Wait(), 0) << run.Err();

    EXPECT_EQ(sim->Version(), "01.033");
    EXPECT_EQ(other->Version(), "01.032");
    EXPECT_EQ(CountTrace(*other, "\"MODE?"), 0);
    const std::vector<CJsonValue> records = RunRecords(m_dir);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].String("location"), "sim-mine");
    EXPECT_EQ(records[0].Find("normal_port")->Integer("com"), sim->ComNumber(ESimMode::Normal));
}

struct CPulledCase {
    const char* name;
    std::vector<std::string> faults;  ///< where the cable is pulled
    std::vector<std::string> args;
    bool bSucceeds;
    int nRewrites;
    const char* pszErr;  ///< a line stderr holds
    friend void PrintTo(const CPulledCase& c, std::ostream* os) { *os << c.name; }
};

class UpdatePulledCableTest : public UpdateEndToEndTest,
                              public ::testing::WithParamInterface<CPulledCase> {};

TEST_P(UpdatePulledCableTest, WritesAgainFromTheStartWhenAllowed) {
    const CPulledCase& c = GetParam();
    std::unique_ptr<CSimulator> sim = StartSim(300ms, c.faults);
    ASSERT_NE(sim, nullptr);
    std::vector<std::string> args = {"--port", sim->PortLink(ESimMode::Update).string(), "--wait",
                                     "20"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const int status = Update(args);

    EXPECT_NE(m_strErr.find("the port went away during the write"), std::string::npos) << m_strErr;
    EXPECT_NE(m_strErr.find(c.pszErr), std::string::npos) << m_strErr;
    EXPECT_EQ(CountTrace(*sim, "start#"), 1 + c.nRewrites);
    const std::vector<CJsonValue> records = RunRecords(m_dir);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].Integer("rewrites", -1), c.nRewrites);
    EXPECT_EQ(records[0].Integer("result", -1), status);
    if (c.bSucceeds) {
        EXPECT_EQ(status, 0) << m_strErr;
        EXPECT_TRUE(FlashHoldsTheImage(*sim));
        EXPECT_EQ(records[0].String("version_confirmed"), "01.033");
    } else {
        EXPECT_NE(status, 0);
        EXPECT_EQ(records[0].Find("write")->Integer("result", -1), status);
        EXPECT_FALSE(FlashHoldsTheImage(*sim));
        EXPECT_EQ(sim->Version(), "01.032");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UpdatePulledCableTest,
    ::testing::Values(CPulledCase{"OnceWithRewrite",
                                  {"data#3:hangup"},
                                  {"--rewrite"},
                                  true,
                                  1,
                                  "to come back in update mode"},
                      // Nobody at a terminal to ask, and no --rewrite: the write's failure stands.
                      CPulledCase{
                          "WithoutRewrite", {"data#3:hangup"}, {}, false, 0, "without --rewrite"},
                      CPulledCase{"TwiceWithOneAllowed",
                                  {"data#3:hangup", "data#10:hangup"},
                                  {"--rewrite"},
                                  false,
                                  1,
                                  "no more allowed"},
                      CPulledCase{"TwiceWithTwoAllowed",
                                  {"data#3:hangup", "data#10:hangup"},
                                  {"--rewrite=2"},
                                  true,
                                  2,
                                  "to come back in update mode"}),
    [](const ::testing::TestParamInfo<CPulledCase>& param) {
        return std::string(param.param.name);
    });

const std::string kCancelled = "キャンセルしました。\n";
const std::string kRegisterCancelled = "バージョン登録変更をキャンセルしました。\n";

struct CStopCase {
    const char* name;
    const char* pszTrigger;  ///< the stop is asked when this trace line (prefix) comes; "" at the
                             ///< restart prompt
    int nNth;                ///< ... the nth time
    int nSignal;
    std::optional<std::chrono::milliseconds> restartAfter;
    std::string strOutHas;  ///< the log holds this
    const char* pszErr;     ///< stderr holds this
    bool bWritten;          ///< the write phase ended with 0
    bool bRegisterRan;
    const char* pszVersion;  ///< registered afterwards
    std::vector<std::string> faults = {};
    std::vector<std::string> args = {};
    const char* pszWaitText = kRestartNow;  ///< without a trace trigger: stderr says this first
    bool bWriteFailed = false;              ///< the write phase failed on its own
    friend void PrintTo(const CStopCase& c, std::ostream* os) { *os << c.name; }
};

class UpdateStopTest : public UpdateEndToEndTest,
                       public ::testing::WithParamInterface<CStopCase> {};

// A stop request ends the update in whichever phase it comes, cleanly: the log and the record
// say so, and nothing more is sent to the controller.
TEST_P(UpdateStopTest, EndsTheRunInEachPhase) {
    const CStopCase& c = GetParam();
    // The tool's process id as the simulator's thread may signal it: 0 until it runs, -1 once
    // it has ended, so that no signal reaches an id the system has handed on.
    std::mutex toolLock;
    pid_t tool = 0;
    int seen = 0;
    const auto signalTool = [&](int signal) {
        const std::lock_guard<std::mutex> hold(toolLock);
        return tool > 0 && kill(tool, signal) == 0;
    };
    const std::string trigger = c.pszTrigger;
    std::unique_ptr<CSimulator> sim =
        StartSim(c.restartAfter, c.faults, "", "ports", [&](const std::string& line) {
            if (trigger.empty() || line.rfind(trigger, 0) != 0 || ++seen != c.nNth) {
                return;
            }
            for (int i = 0; i < 500; ++i) {
                if (signalTool(c.nSignal)) {
                    return;
                }
                std::this_thread::sleep_for(1ms);
            }
        });
    ASSERT_NE(sim, nullptr);
    std::vector<std::string> args = {"update", "--port", sim->PortLink(ESimMode::Update).string(),
                                     (m_dir.Path() / "fw.hex").string()};
    args.insert(args.begin() + 1, c.args.begin(), c.args.end());
    CToolRun run(m_dir, args);
    {
        const std::lock_guard<std::mutex> hold(toolLock);
        tool = run.Pid();
    }
    if (trigger.empty()) {
        for (int i = 0; i < 1000 && run.Err().find(c.pszWaitText) == std::string::npos; ++i) {
            std::this_thread::sleep_for(10ms);
        }
        EXPECT_TRUE(signalTool(c.nSignal));
    }
    siginfo_t ended{};
    waitid(P_PID, static_cast<id_t>(run.Pid()), &ended, WEXITED | WNOWAIT);  // not reaped yet
    {
        const std::lock_guard<std::mutex> hold(toolLock);
        tool = -1;
    }
    EXPECT_EQ(run.Wait(), 12) << "signal " << run.TermSignal() << ": " << run.Err();
    EXPECT_NE(run.Out().find(c.strOutHas), std::string::npos) << run.Out();
    EXPECT_NE(run.Err().find(c.pszErr), std::string::npos) << run.Err();
    EXPECT_EQ(sim->Version(), c.pszVersion);

    const std::vector<CJsonValue> records = RunRecords(m_dir);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].String("operation"), "update");
    EXPECT_EQ(records[0].Integer("result", -1), 12);
    const std::int64_t written = records[0].Find("write")->Integer("result", -1);
    if (c.bWriteFailed) {
        EXPECT_TRUE(written != 0 && written != 12) << written;
        EXPECT_EQ(records[0].Integer("rewrites", -1), 0);
    } else {
        EXPECT_EQ(written, c.bWritten ? 0 : 12);
    }
    EXPECT_EQ(records[0].Find("register")->eKind == CJsonValue::EKind::Object, c.bRegisterRan);
}

INSTANTIATE_TEST_SUITE_P(
    Phases, UpdateStopTest,
    ::testing::Values(
        CStopCase{"Write", "data#5", 1, SIGINT, 300ms, kCancelled, "", false, false, "01.032"},
        CStopCase{"WaitForTheRestart", "", 0, SIGTERM, std::nullopt, kWriteLog,
                  "stopped while waiting for the controller's restart", true, false, "01.032"},
        // The cable pulled, the controller away for 5 s: the wait for its return is stopped.
        CStopCase{"WaitAfterAPulledCable",
                  "",
                  0,
                  SIGINT,
                  300ms,
                  kWriteLog,
                  "stopped while waiting for the controller to come back in update mode",
                  false,
                  false,
                  "01.032",
                  {"data#3:hangup=5s"},
                  {"--rewrite"},
                  "to come back in update mode",
                  true},
        CStopCase{"Register", "\"MODE?", 1, SIGHUP, 300ms, kRegisterCancelled, "", true, true,
                  "01.032"},
        CStopCase{"ReadBack", "\"FV_FR:", 2, SIGINT, 300ms, kRegistered,
                  "stopped before the version was read back", true, true, "01.033"}),
    [](const ::testing::TestParamInfo<CStopCase>& param) { return std::string(param.param.name); });

}  // namespace
