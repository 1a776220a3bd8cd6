// The Windows tool, corvanel.exe, run under wine against the simulator: wine's COM mapping (a
// link comN in the prefix's dosdevices folder) leads the tool's \\.\COMn to the simulator's
// pseudo-terminal, so the Windows serial calls, paths and console output are the ones used.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "sim/Simulator.h"
#include "tests/sim/TestSim.h"
#include "tests/support/RecordBuilder.h"
#include "tests/support/TestSupport.h"
#include "tests/wine/WineRun.h"

namespace {

namespace fs = std::filesystem;
using corvanel::test::CTempDir;
using corvanel::test::CWineRun;
using corvanel::test::WindowsPath;

constexpr std::uint32_t kWindowStart = 0xFFF80000u;
constexpr std::uint32_t kWindowEnd = 0xFFFFDFFFu;
constexpr const char* kStartText = "アップデートを開始します。 \nアップデート中... \n";

class WineEndToEndTest : public ::testing::Test {
  protected:
    /// Starts the simulator in `mode` and maps its port to COM`number` in the wine prefix.
    void StartSim(ESimMode mode, int number, const std::vector<std::string>& faults = {}) {
        m_pSim =
            corvanel::test::StartTestSim({mode, "ideal", faults, m_dir.Path() / "ports", nullptr});
        ASSERT_NE(m_pSim, nullptr);
        m_link = corvanel::test::MapComPort(CORVANEL_WINEPREFIX,
                                            fs::canonical(m_pSim->PortLink(mode)), number);
        m_strPort = "COM" + std::to_string(number);
    }

    void TearDown() override {
        std::error_code ec;
        if (!m_link.empty()) {
            fs::remove(m_link, ec);
        }
    }

    /// corvanel.exe ARGS under wine (scripts/wine-run), in the test's folder.
    CWineRun Run(const std::vector<std::string>& args) {
        return corvanel::test::RunUnderWine(CORVANEL_WINEPREFIX, CORVANEL_WINDOWS_TOOL, args,
                                            m_dir.Path());
    }

    std::string Flash() const {
        const std::vector<std::uint8_t> flash = m_pSim->ReadFlash(kWindowStart, kWindowEnd);
        return std::string(flash.begin(), flash.end());
    }

    CTempDir m_dir;
    std::unique_ptr<CSimulator> m_pSim;
    fs::path m_link;
    std::string m_strPort;
};

/// Random data in three places of the window (one of them its last bytes), as `format` writes
/// it, and the window's content it stands for (erased bytes 0xFF).
struct CImage {
    std::string strText;
    std::string strWindow;
};

CImage MakeImage(bool sRecord) {
    using namespace corvanel::test;
    CImage image{"", std::string(kWindowEnd - kWindowStart + 1, '\xFF')};
    std::mt19937 random(16);
    std::vector<std::string> lines;
    if (sRecord) {
        lines.push_back(SRecordLine(0, 0, {'f', 'w'}));
    }
    std::uint16_t base = 0xFFFF;
    for (const std::uint32_t start : {0x00000u, 0x1F9F1u, 0x7DFC0u}) {
        for (std::uint32_t at = start; at < start + 0x40 * 40 && at <= 0x7DFFFu; at += 0x40) {
            std::vector<std::uint8_t> data(std::min<std::uint32_t>(0x40, 0x7E000u - at));
            for (std::uint8_t& byte : data) {
                byte = static_cast<std::uint8_t>(random());
            }
            std::copy(data.begin(), data.end(), image.strWindow.begin() + at);
            const std::uint32_t address = kWindowStart + at;
            if (sRecord) {
                lines.push_back(SRecordLine(3, address, data));
                continue;
            }
            if (address >> 16 != base) {
                base = static_cast<std::uint16_t>(address >> 16);
                lines.push_back(IntelHexBase(4, base));
            }
            // A record does not cross a 64 KiB boundary: cut it there.
            const auto first = static_cast<std::ptrdiff_t>(
                std::min<std::size_t>(data.size(), 0x10000u - (address & 0xFFFFu)));
            lines.push_back(IntelHexData(static_cast<std::uint16_t>(address),
                                         {data.begin(), data.begin() + first}));
            if (first < static_cast<std::ptrdiff_t>(data.size())) {
                base = static_cast<std::uint16_t>(base + 1);
                lines.push_back(IntelHexBase(4, base));
                lines.push_back(IntelHexData(0, {data.begin() + first, data.end()}));
            }
        }
    }
    lines.push_back(sRecord ? SRecordLine(7, kWindowStart, {}) : IntelHexEnd());
    image.strText = JoinLines(lines, "\r\n");
    return image;
}

struct CWriteCase {
    const char* pszName;
    const char* pszFile;  ///< its path in the test's folder
    bool bSRecord;
    int nCom;
};

void PrintTo(const CWriteCase& row, std::ostream* out) {
    *out << row.pszName;
}

class WineWriteTest : public WineEndToEndTest, public ::testing::WithParamInterface<CWriteCase> {};

TEST_P(WineWriteTest, FlashEqualsTheImage) {
    StartSim(ESimMode::Update, GetParam().nCom);
    const CImage image = MakeImage(GetParam().bSRecord);
    const fs::path file = m_dir.Path() / GetParam().pszFile;
    fs::create_directories(file.parent_path());
    m_dir.Write(fs::relative(file, m_dir.Path()).string(), image.strText);

    const CWineRun run = Run({"write", "--port", m_strPort, "--quiet", WindowsPath(file)});
    ASSERT_EQ(run.nExit, 0) << run.strOut << run.strErr;
    EXPECT_EQ(run.strOut.rfind(std::string(kStartText) + "正常に終了しました。 \n【書込時間 : ", 0),
              0u)
        << run.strOut;
    EXPECT_TRUE(Flash() == image.strWindow) << "the flash differs from the image";

    // The run is recorded with the file's own name.
    const CWineRun history = Run({"history", "--json-lines", "-n", "50"});
    EXPECT_EQ(history.nExit, 0) << history.strErr;
    EXPECT_NE(history.strOut.find(fs::path(GetParam().pszFile).filename().string()),
              std::string::npos)
        << history.strOut;
}

INSTANTIATE_TEST_SUITE_P(
    Files, WineWriteTest,
    ::testing::Values(CWriteCase{"IntelHex", "image.hex", false, 41},
                      // "ファーム/日本語の画像.mot": a Japanese folder and file name.
                      CWriteCase{"SRecordJapaneseName",
                                 "\xE3\x83\x95\xE3\x82\xA1\xE3\x83\xBC\xE3\x83\xA0/"
                                 "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE7\x94\xBB"
                                 "\xE5\x83\x8F.mot",
                                 true, 42}),
    [](const ::testing::TestParamInfo<CWriteCase>& param) { return param.param.pszName; });

struct CFaultCase {
    const char* pszName;
    const char* pszFault;
    int nExit;
    const char* pszResultLine;
    int nCom;
};

void PrintTo(const CFaultCase& row, std::ostream* out) {
    *out << row.pszName;
}

class WineFaultTest : public WineEndToEndTest, public ::testing::WithParamInterface<CFaultCase> {};

TEST_P(WineFaultTest, EndsWithItsResultAndExitStatus) {
    StartSim(ESimMode::Update, GetParam().nCom, {GetParam().pszFault});
    const CImage image = MakeImage(false);
    const fs::path file = m_dir.Write("image.hex", image.strText);
    const CWineRun run = Run({"write", "--port", m_strPort, "--quiet", WindowsPath(file)});
    EXPECT_EQ(run.nExit, GetParam().nExit) << run.strOut << run.strErr;
    EXPECT_NE(run.strOut.find(std::string(GetParam().pszResultLine) + "\n【書込時間"),
              std::string::npos)
        << run.strOut;
}

INSTANTIATE_TEST_SUITE_P(Faults, WineFaultTest,
                         ::testing::Values(CFaultCase{"StoppedMidRun", "data#7:stop", 8,
                                                      "ERR : 書き込みプロセス停止", 43},
                                           CFaultCase{"OtherStatus", "data#3:status=55", 7,
                                                      "ERR : データ受信エラー", 44}),
                         [](const ::testing::TestParamInfo<CFaultCase>& param) {
                             return param.param.pszName;
                         });

// The update's write into the controller's normal-mode port: no start frame is ever answered,
// and after the window's log line stderr names the port and the way into update mode.
TEST_F(WineEndToEndTest, AWriteIntoTheNormalModePortSaysWhatIsLikelyWrong) {
    StartSim(ESimMode::Normal, 46);
    const fs::path file = m_dir.Write("image.hex", MakeImage(false).strText);
    const CWineRun run = Run({"write", "--port", m_strPort, "--quiet", WindowsPath(file)});
    EXPECT_EQ(run.nExit, 7) << run.strOut << run.strErr;
    EXPECT_NE(run.strOut.find(std::string(kStartText) + "ERR : データ受信エラー\n【書込時間"),
              std::string::npos)
        << run.strOut;
    EXPECT_EQ(run.strErr.rfind("corvanel write: COM46 gave no valid reply to the start frame: "
                               "the controller is not in update mode, or COM46 is its "
                               "normal-mode port. Enter update mode with F1 + Restart",
                               0),
              0u)
        << run.strErr;
}

TEST_F(WineEndToEndTest, RegistersTheVersion) {
    StartSim(ESimMode::Normal, 45);
    const CWineRun run = Run({"register", "--port", m_strPort});
    EXPECT_EQ(run.nExit, 0) << run.strOut << run.strErr;
    EXPECT_EQ(run.strOut,
              "バージョン登録変更開始...\n"
              "ファームウェアバージョンの変更が正常に終了しました。\n"
              "コントローラをリセットします。\nリセット中...\nコントローラをリセットしました。\n");
    EXPECT_EQ(m_pSim->Version(), "01.033");
}

// The whole update as far as wine shows it: wine lists no port for the simulator (its COM
// ports are links in the prefix, which SetupAPI does not see), so corvanel.exe writes, asks
// for the restart, and waits in vain for the normal-mode port that the simulator does make:
// the time-out's exit status and the port named, the run recorded as an update.
TEST_F(WineEndToEndTest, UpdateWritesThenWaitsForAPortWineDoesNotShow) {
    corvanel::test::CTestSimSetup setup{
        ESimMode::Update, "ideal", {}, m_dir.Path() / "ports", nullptr};
    setup.restartAfter = std::chrono::milliseconds(300);
    m_pSim = corvanel::test::StartTestSim(setup);
    ASSERT_NE(m_pSim, nullptr);
    m_link = corvanel::test::MapComPort(CORVANEL_WINEPREFIX,
                                        fs::canonical(m_pSim->PortLink(ESimMode::Update)), 48);
    const CImage image = MakeImage(false);
    const fs::path file = m_dir.Write("image.hex", image.strText);

    const CWineRun run =
        Run({"update", "--port", "COM48", "--wait", "2", "--quiet", WindowsPath(file)});
    EXPECT_EQ(run.nExit, 23) << run.strOut << run.strErr;
    EXPECT_EQ(run.strOut.rfind(std::string(kStartText) + "正常に終了しました。 \n【書込時間 : ", 0),
              0u)
        << run.strOut;
    EXPECT_TRUE(Flash() == image.strWindow) << "the flash differs from the image";
    EXPECT_NE(run.strErr.find("Restart the controller now: its Restart key\n"), std::string::npos)
        << run.strErr;
    EXPECT_NE(run.strErr.find("did not come back in normal mode within 2 s: waited for COM48"),
              std::string::npos)
        << run.strErr;
    EXPECT_TRUE(m_pSim->WaitForPortGone(1, std::chrono::seconds(5)));  // it did restart

    const CWineRun history = Run({"history", "--json-lines", "-n", "1"});
    EXPECT_EQ(history.nExit, 0) << history.strErr;
    EXPECT_NE(history.strOut.find("\"operation\":\"update\""), std::string::npos) << history.strOut;
    EXPECT_NE(history.strOut.find("\"result\":23,"), std::string::npos) << history.strOut;
}

}  // namespace
