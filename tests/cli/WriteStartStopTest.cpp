// corvanel write against the simulator at the two ends of a run that never got going: a start
// frame that no loader answers (a controller outside its update mode), and a stop request
// while the image is still being read.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/JsonObject.h"
#include "sim/Simulator.h"
#include "tests/cli/ToolRun.h"
#include "tests/sim/TestSim.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace corvanel::test;

constexpr const char* kStartText = "アップデートを開始します。 \nアップデート中... \n";

class WriteStartStopTest : public ::testing::Test {
  protected:
    void StartSim(ESimMode mode, const std::vector<std::string>& faults = {}) {
        m_pSim = StartTestSim({mode, "ideal", faults, m_dir.Path() / "ports", nullptr});
        ASSERT_NE(m_pSim, nullptr);
        m_strPort = m_pSim->PortLink(mode).string();
    }

    int CountTrace(const std::string& prefix) const {
        return corvanel::test::CountTrace(*m_pSim, prefix);
    }

    CTempDir m_dir;
    std::unique_ptr<CSimulator> m_pSim;
    std::string m_strPort;
};

struct CStartFrameCase {
    const char* pszName;
    ESimMode eMode;
    std::vector<std::string> faults;
    bool bHint;  ///< stderr says what the controller's silence likely means
};

void PrintTo(const CStartFrameCase& row, std::ostream* out) {
    *out << row.pszName;
}

class WriteStartFrameTest : public WriteStartStopTest,
                            public ::testing::WithParamInterface<CStartFrameCase> {};

// A start frame that never gets a valid reply is what a controller outside its update mode
// gives: the log stays the window's, stderr names the port and how to enter update mode. A
// receive error later in the write is no sign of that.
TEST_P(WriteStartFrameTest, AnUnansweredStartFrameIsExplained) {
    const CStartFrameCase& c = GetParam();
    StartSim(c.eMode, c.faults);
    const std::string& port = m_strPort;
    const std::filesystem::path image = m_dir.Write("image.hex", SmallImage());
    CToolRun run(m_dir, {"write", "--port", port, "--quiet", image.string()});
    EXPECT_EQ(run.Wait(), 7) << run.Out() << run.Err();
    EXPECT_NE(run.Out().find(std::string(kStartText) + "ERR : データ受信エラー\n【書込時間"),
              std::string::npos)
        << run.Out();
    if (c.bHint) {
        EXPECT_EQ(run.Err(), "corvanel write: " + port +
                                 " gave no valid reply to the start frame: the controller is not "
                                 "in update mode, or " +
                                 port +
                                 " is its normal-mode port. Enter update mode with F1 + Restart "
                                 "on the controller (F1 held, then Restart) and give its "
                                 "update-mode port, which has another COM number; 'corvanel "
                                 "ports' lists them\n");
    } else {
        EXPECT_EQ(run.Err(), "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Replies, WriteStartFrameTest,
    ::testing::Values(
        // No answer at all, three times: about 10.7 s.
        CStartFrameCase{"NormalModePort", ESimMode::Normal, {}, true},
        CStartFrameCase{"StartFrameGetsAnotherStatus", ESimMode::Update, {"start:status=55"}, true},
        CStartFrameCase{
            "DataFrameRefusedBeyondTheBudget", ESimMode::Update, {"data#5:refuse*3"}, false}),
    [](const ::testing::TestParamInfo<CStartFrameCase>& param) { return param.param.pszName; });

// A stop request while the image is still being read from standard input, before the port was
// touched: the run ends cancelled, logged and recorded, not by the signal.
TEST_F(WriteStartStopTest, AStopWhileTheImageIsReadEndsTheRunCancelled) {
    StartSim(ESimMode::Update);
    const std::filesystem::path fifo = m_dir.Path() / "input.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Held open for reading and writing: the tool's standard input opens at once, and its
    // reading waits for data that never comes.
    const int held = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    CToolRun run(m_dir, {"write", "--port", m_strPort, "--quiet", "-"}, EToolOut::File, fifo);
    // Only once the tool catches it, so that the signal is not sent before the tool runs at all.
    EXPECT_TRUE(run.WaitUntilItCatches(SIGTERM, std::chrono::seconds(10)))
        << "the tool does not catch SIGTERM while it reads its image";
    run.Signal(SIGTERM);
    const int status = run.Wait();
    close(held);
    EXPECT_EQ(status, 12) << "signal " << run.TermSignal() << ": " << run.Err();
    EXPECT_EQ(run.Out(), "キャンセルしました。\n【書込時間 : 0分0秒】\n");
    EXPECT_EQ(CountTrace("start#"), 0);
    const std::vector<CJsonValue> records = RunRecords(m_dir);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].Integer("result"), 12);
    EXPECT_EQ(records[0].String("result_text"), "キャンセルしました。");
    EXPECT_EQ(records[0].Find("file")->String("path"), "<stdin>");
    EXPECT_EQ(records[0].Integer("frames", -1), 0);
}

}  // namespace
