// corvanel write against the simulator, on what befalls the image file itself.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "serial/SerialPort.h"
#include "sim/Simulator.h"
#include "tests/cli/ToolRun.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace std::chrono_literals;
using namespace corvanel::test;

constexpr std::uint32_t kWindowStart = 0xFFF80000u;
constexpr std::uint32_t kWindowEnd = 0xFFFFDFFFu;
constexpr const char* kStartText = "アップデートを開始します。 \nアップデート中... \n";

class WriteImageFileTest : public ::testing::Test {
  protected:
    void StartSim(const std::vector<std::string>& faults = {}) {
        CSimConfig config;
        config.m_portDir = m_dir.Path() / "ports";
        config.m_portAway = 100ms;
        for (const std::string& rule : faults) {
            std::string error;
            ASSERT_TRUE(config.AddFault(rule, &error)) << rule << ": " << error;
        }
        m_pSim = std::make_unique<CSimulator>(config);
        std::string error;
        ASSERT_TRUE(m_pSim->Start(&error)) << error;
        m_strPort = m_pSim->PortLink(ESimMode::Update).string();
    }

    std::vector<std::uint8_t> Flash() const { return m_pSim->ReadFlash(kWindowStart, kWindowEnd); }

    int CountTrace(const std::string& prefix) const {
        const std::vector<std::string> trace = m_pSim->Trace();
        return static_cast<int>(std::count_if(trace.begin(), trace.end(), [&](const auto& line) {
            return line.rfind(prefix, 0) == 0;
        }));
    }

    CTempDir m_dir;
    std::unique_ptr<CSimulator> m_pSim;
    std::string m_strPort;
};

// ---- what is no regular file ----

class WriteNotAFileTest : public WriteImageFileTest,
                          public ::testing::WithParamInterface<const char*> {};

TEST_P(WriteNotAFileTest, IsAnOpenErrorAndThePortIsFreed) {
    StartSim();
    std::string path = GetParam();
    if (path == "FIFO") {
        path = (m_dir.Path() / "image.hex").string();
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    }
    CToolRun run(m_dir, {"write", "--port", m_strPort, "--quiet", path});
    // Far beyond what the refusal takes: only a tool stuck for good gets there.
    const int exit = run.WaitFor(30s);
    ASSERT_NE(exit, CToolRun::kStillRunning) << "write is stuck on " << GetParam();
    EXPECT_EQ(exit, 21);
    EXPECT_EQ(run.Out().rfind(std::string(kStartText) + "ERR : ファイルオープンエラー\n", 0), 0u)
        << run.Out();
    EXPECT_EQ(CountTrace("start#"), 0);
    CSerialPort again;
    EXPECT_EQ(again.Open(m_strPort), 0) << "the port must be free after the run";
}

INSTANTIATE_TEST_SUITE_P(Files, WriteNotAFileTest, ::testing::Values("FIFO", "/dev/zero"),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                             return std::string(param.param) == "FIFO" ? "Fifo" : "DevZero";
                         });

}  // namespace
