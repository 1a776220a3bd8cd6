// CorvanelGUI.exe's window under wine: the Windows test program opens the real dialog and works
// it by messages (tests/ui/win32/WindowWin32Test.cpp); here the simulator stands behind the COM
// port it writes to (wine's COM mapping), on a display of its own when there is none.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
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

constexpr std::uint32_t kWindowStart = 0xFFF80000u;

/// An X server for the window when the tests run without a display (CI): Xvfb on a free
/// display number of its own choosing, 1366x768 like the operators' smallest screens.
class CVirtualDisplay {
  public:
    CVirtualDisplay() {
        if (const char* display = std::getenv("DISPLAY"); display != nullptr && *display != '\0') {
            m_strDisplay = display;
            return;
        }
        int pipeFds[2];
        if (pipe(pipeFds) != 0) {
            return;
        }
        m_pid = fork();
        if (m_pid == 0) {
            close(pipeFds[0]);
            const std::string fd = std::to_string(pipeFds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1366x768x24",
                   "-nolisten", "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(pipeFds[1]);
        std::string number;
        char c = 0;
        while (read(pipeFds[0], &c, 1) == 1 && c != '\n') {
            number += c;
        }
        close(pipeFds[0]);
        if (!number.empty()) {
            m_strDisplay = ":" + number;
        }
    }
    ~CVirtualDisplay() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    CVirtualDisplay(const CVirtualDisplay&) = delete;
    CVirtualDisplay& operator=(const CVirtualDisplay&) = delete;

    /// The display to use; empty when none could be had.
    const std::string& Name() const { return m_strDisplay; }

  private:
    pid_t m_pid = -1;
    std::string m_strDisplay;
};

/// `size` random bytes at the start of the write window as Intel HEX, and those bytes.
std::pair<std::string, std::string> MakeImage(std::size_t size, unsigned seed) {
    using namespace corvanel::test;
    std::mt19937 random(seed);
    std::string bytes;
    std::vector<std::string> lines = {
        IntelHexBase(4, static_cast<std::uint16_t>(kWindowStart >> 16))};
    for (std::size_t at = 0; at < size; at += 32) {
        std::vector<std::uint8_t> data(32);
        for (std::uint8_t& byte : data) {
            byte = static_cast<std::uint8_t>(random());
        }
        bytes.append(data.begin(), data.end());
        lines.push_back(IntelHexData(static_cast<std::uint16_t>(at), data));
    }
    lines.push_back(IntelHexEnd());
    return {JoinLines(lines, "\r\n"), bytes};
}

class WineWindowTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { s_pDisplay = new CVirtualDisplay(); }
    static void TearDownTestSuite() {
        delete s_pDisplay;
        s_pDisplay = nullptr;
    }

    void TearDown() override {
        std::error_code ec;
        for (const fs::path& link : {m_link, m_normalLink}) {
            if (!link.empty()) {
                fs::remove(link, ec);
            }
        }
    }

    void StartSim(ESimMode mode, int number, const std::vector<std::string>& faults = {}) {
        m_pSim =
            corvanel::test::StartTestSim({mode, "ideal", faults, m_dir.Path() / "ports", nullptr});
        ASSERT_NE(m_pSim, nullptr);
        m_link = corvanel::test::MapComPort(CORVANEL_WINEPREFIX,
                                            fs::canonical(m_pSim->PortLink(mode)), number);
        m_nCom = number;
    }

    /// A second controller, the first one as it is after its restart: in its normal mode,
    /// under another number.
    void StartRestartedSim(int number) {
        m_pNormalSim = corvanel::test::StartTestSim(
            {ESimMode::Normal, "ideal", {}, m_dir.Path() / "ports-normal", nullptr});
        ASSERT_NE(m_pNormalSim, nullptr);
        m_normalLink = corvanel::test::MapComPort(
            CORVANEL_WINEPREFIX, fs::canonical(m_pNormalSim->PortLink(ESimMode::Normal)), number);
        m_nNormalCom = number;
    }

    /// One test of the window's test program, against the simulator on COM m_nCom (and the
    /// restarted one on m_nNormalCom, when there is one).
    void RunWindowTest(const std::string& name, const fs::path& image = {},
                       const std::string& fullName = {}) {
        ASSERT_FALSE(s_pDisplay->Name().empty()) << "no display and no Xvfb to make one";
        std::vector<std::pair<std::string, std::string>> env = {
            {"DISPLAY", s_pDisplay->Name()}, {"CORVANEL_TEST_COM", std::to_string(m_nCom)}};
        if (m_nNormalCom != 0) {
            env.emplace_back("CORVANEL_TEST_REGISTRATION_COM", std::to_string(m_nNormalCom));
        }
        if (!image.empty()) {
            env.emplace_back("CORVANEL_TEST_IMAGE", corvanel::test::WindowsPath(image));
        }
        const CWineRun run = corvanel::test::RunUnderWine(
            CORVANEL_WINEPREFIX, CORVANEL_WINDOW_TESTS,
            {"--gtest_filter=" + (fullName.empty() ? "Win32WindowTest." + name : fullName)},
            m_dir.Path(), env);
        EXPECT_EQ(run.nExit, 0) << run.strOut << run.strErr;
        EXPECT_NE(run.strOut.find("[  PASSED  ] 1 test."), std::string::npos) << run.strOut;
    }

    static CVirtualDisplay* s_pDisplay;
    CTempDir m_dir;
    std::unique_ptr<CSimulator> m_pSim;
    fs::path m_link;
    int m_nCom = 0;
    std::unique_ptr<CSimulator> m_pNormalSim;
    fs::path m_normalLink;
    int m_nNormalCom = 0;
};

CVirtualDisplay* WineWindowTest::s_pDisplay = nullptr;

TEST_F(WineWindowTest, WholeWriteOfADroppedFile) {
    StartSim(ESimMode::Update, 51);
    const auto [text, bytes] = MakeImage(0x2000, 17);
    // "画像.hex": a Japanese file name, dropped as UTF-16.
    const fs::path file = m_dir.Write("\xE7\x94\xBB\xE5\x83\x8F.hex", text);
    RunWindowTest("WholeWriteFromADroppedFileByTheUpdateButton", file);
    const std::vector<std::uint8_t> flash = m_pSim->ReadFlash(
        kWindowStart, kWindowStart + static_cast<std::uint32_t>(bytes.size()) - 1);
    EXPECT_TRUE(std::string(flash.begin(), flash.end()) == bytes) << "the flash differs";
}

TEST_F(WineWindowTest, WholeWriteAndRegistrationByKeyboardAlone) {
    StartSim(ESimMode::Update, 55);
    StartRestartedSim(56);
    const auto [text, bytes] = MakeImage(0x1000, 20);
    RunWindowTest("AWholeWriteAndARegistrationByKeyboardAlone", m_dir.Write("image.hex", text));
    RunWindowTest("EnterInAListPressesTheExitButton");
    const std::vector<std::uint8_t> flash = m_pSim->ReadFlash(
        kWindowStart, kWindowStart + static_cast<std::uint32_t>(bytes.size()) - 1);
    EXPECT_TRUE(std::string(flash.begin(), flash.end()) == bytes) << "the flash differs";
    EXPECT_EQ(m_pNormalSim->Version(), "01.033");
}

// Every data frame answered after 150 ms: the write lasts long enough to be stopped.
TEST_F(WineWindowTest, Cancel) {
    StartSim(ESimMode::Update, 52, {"data:delay=150"});
    RunWindowTest("CancelStopsTheWriteAndTheWindowGoesBackToIdle",
                  m_dir.Write("image.hex", MakeImage(0x8000, 18).first));
    EXPECT_EQ(corvanel::test::CountTrace(*m_pSim, "end#"), 0);  // stopped before its end frame
}

TEST_F(WineWindowTest, EscapeAndCloseDuringAWrite) {
    StartSim(ESimMode::Update, 53, {"data:delay=150"});
    RunWindowTest("EscapeAndCloseAreHeldOffWhileAWriteRuns",
                  m_dir.Write("image.hex", MakeImage(0x8000, 19).first));
}

TEST_F(WineWindowTest, Registration) {
    StartSim(ESimMode::Normal, 54);
    RunWindowTest("RegistrationRunsOnTimersWhileTheWindowAnswers");
    EXPECT_EQ(m_pSim->Version(), "01.033");
}

TEST_F(WineWindowTest, AboutBoxTextsAndSecondCopy) {
    RunWindowTest("AboutBoxFromTheHelpMenu");
    RunWindowTest("EveryTextFitsItsControl");
    RunWindowTest("ASecondCopyBringsThisWindowToTheFrontAndEnds");
    RunWindowTest("*", {}, "Win32StartupTest.ABadOptionIsReportedBeforeAnyWindow");
}

}  // namespace
