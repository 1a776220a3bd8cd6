// The real CorvanelGUI as a process of its own, worked by the test driver as an operator works
// it: a stop signal during a write and while idle; the window with each Japanese font on
// screens small and large, and without any Japanese font.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>

#include "app/RunRecord.h"
#include "app/Settings.h"
#include "serial/SerialPort.h"
#include "tests/sim/TestSim.h"
#include "tests/ui/qt/ProgramRun.h"
#include "tests/ui/qt/WindowFixture.h"
#include "ui/StartupNotices.h"
#include "ui/WindowPlacement.h"

namespace corvanel::test {
namespace {

using namespace std::chrono_literals;

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    return text;
}

/// A run in `dir` with the test driver reporting into a file there.
CProgramSetup DrivenIn(const CTempDir& dir) {
    CProgramSetup setup;
    setup.workDir = dir.Path();
    setup.driverReport = dir.Path() / "report.txt";
    return setup;
}

/// A fontconfig set-up of the test's own that knows only `families`, linked from the system's
/// fonts into a folder of its own. Give Environment() to a run.
class CFontSet {
  public:
    CFontSet(const CTempDir& dir, const std::vector<std::string>& families)
        : m_conf(dir.Path() / "fonts.conf") {
        const std::filesystem::path folder = dir.Path() / "fonts";
        std::filesystem::create_directories(folder);
        for (const std::string& family : families) {
            const std::string file = FontFile(family);
            if (file.empty()) {
                ADD_FAILURE() << "the font " << family << " is not installed (scripts/setup)";
                continue;
            }
            std::filesystem::create_symlink(file, folder / std::filesystem::path(file).filename());
        }
        dir.Write("fonts.conf", "<?xml version=\"1.0\"?>\n<fontconfig><dir>" + folder.string() +
                                    "</dir><cachedir>" + (dir.Path() / "fontcache").string() +
                                    "</cachedir></fontconfig>\n");
    }
    std::string Environment() const { return "FONTCONFIG_FILE=" + m_conf.string(); }

  private:
    /// The file of an installed family, as fontconfig finds it; empty when it is not there.
    static std::string FontFile(const std::string& family) {
        const std::string command = "fc-match -f '%{family}\\t%{file}' '" + family + "'";
        std::string answer;
        if (std::FILE* pipe = popen(command.c_str(), "r")) {
            char buffer[512];
            while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
                answer += buffer;
            }
            pclose(pipe);
        }
        const std::size_t tab = answer.find('\t');
        if (tab == std::string::npos || answer.substr(0, tab).find(family) == std::string::npos) {
            return {};
        }
        return answer.substr(tab + 1);
    }

    std::filesystem::path m_conf;
};

/// The index of the first report line that begins with `prefix`, -1 when none does.
int IndexOf(const std::vector<std::string>& lines, const std::string& prefix) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].rfind(prefix, 0) == 0) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

const char* SignalName(int signal) {
    return signal == SIGTERM ? "Terminate" : signal == SIGHUP ? "HangUp" : "Interrupt";
}

class ProgramStopTest : public WindowTest, public ::testing::WithParamInterface<int> {};

// A kill, the session's end or Ctrl-C in the terminal that started the window, in the middle of
// a write: the write stops before its next frame, its result and time are logged, the run is
// recorded and the port stored, and the program ends.
TEST_P(ProgramStopTest, DuringAWriteStopsItRecordsTheRunAndEnds) {
    // The third data frame's reply is held back long enough to signal the program meanwhile.
    StartSim("ideal", ESimMode::Update, {"data#3:delay=1500ms"});
    m_dir.Write(kFirmwareFileName, SmallImage());
    std::filesystem::remove(DefaultRunRecordPath());
    const int com = m_pSim->ComNumber(ESimMode::Update);
    CProgramSetup setup = DrivenIn(m_dir);
    setup.environment = {"CORVANEL_DRIVER_WRITE_COM=" + std::to_string(com)};
    CProgramRun run(setup);
    ASSERT_FALSE(run.WaitForReport("pressed", 60s).empty()) << Joined(run.Report());
    for (int i = 0; i < 3000 && CountTrace(*m_pSim, "data#3") == 0; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(CountTrace(*m_pSim, "data#3"), 1);

    run.Signal(GetParam());
    ASSERT_EQ(run.WaitFor(60s), 0) << Joined(run.Report());
    EXPECT_EQ(CountTrace(*m_pSim, "data#"), 3);  // no frame after the stop
    EXPECT_EQ(CountTrace(*m_pSim, "end#"), 0);
    CSerialPort again;
    EXPECT_EQ(again.Open(m_pSim->PortLink(ESimMode::Update).string()), 0);

    const std::string log = run.WaitForReport("log ", 0s);
    EXPECT_NE(log.find("キャンセルしました。\\n【書込時間 : 0分"), std::string::npos) << log;
    std::vector<std::string> records;
    auto read = ReadLastRunRecords(DefaultRunRecordPath(), 5);
    ASSERT_TRUE(read) << read.Text();
    records = std::move(read).Value();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_NE(records[0].find("\"program\":\"CorvanelGUI\",\"operation\":\"write\""),
              std::string::npos)
        << records[0];
    EXPECT_NE(records[0].find("\"result\":12,\"result_text\":\"キャンセルしました。\""),
              std::string::npos)
        << records[0];
    EXPECT_EQ(ReadComPort(DefaultSettingsPath()), com);
}

INSTANTIATE_TEST_SUITE_P(Signals, ProgramStopTest, ::testing::Values(SIGTERM, SIGHUP, SIGINT),
                         [](const ::testing::TestParamInfo<int>& param) {
                             return std::string(SignalName(param.param));
                         });

// Idle, a stop signal ends the program at once as the window's close does: the port number is
// stored (here the settings file did not exist before).
TEST_F(WindowTest, StopSignalWhileIdleEndsTheProgramAsACloseDoes) {
    std::filesystem::remove(DefaultSettingsPath());
    CProgramRun run(DrivenIn(m_dir));
    ASSERT_FALSE(run.WaitForReport("window ", 60s).empty()) << Joined(run.Report());
    run.Signal(SIGTERM);
    EXPECT_EQ(run.WaitFor(60s), 0);
    EXPECT_TRUE(std::filesystem::exists(DefaultSettingsPath()));
}

// Without any Japanese font every text of the window is boxes: a box in English says which
// package to install, then the window opens all the same.
TEST_F(WindowTest, NoJapaneseFontShowsANoticeNamingThePackageThenTheWindow) {
    CFontSet fonts(m_dir, {});  // a fonts folder without any Japanese font (here none at all)
    CProgramSetup setup = DrivenIn(m_dir);
    setup.environment = {fonts.Environment()};
    CProgramRun run(setup);
    ASSERT_FALSE(run.WaitForReport("window ", 60s).empty()) << Joined(run.Report());
    const std::vector<std::string> report = run.Report();
    const int box = IndexOf(report, "box CorvanelGUI\t");
    ASSERT_GE(box, 0) << Joined(report);
    EXPECT_LT(box, IndexOf(report, "window "));
    const std::string& text = report[static_cast<std::size_t>(box)];
    EXPECT_NE(text.find("No Japanese font is installed"), std::string::npos) << text;
    EXPECT_NE(text.find("sudo apt install " + std::string(kJapaneseFontPackage)), std::string::npos)
        << text;
    EXPECT_EQ(IndexOf(report, "box "), box);  // one box only
    run.Signal(SIGTERM);
    EXPECT_EQ(run.WaitFor(60s), 0);
}

struct CScreenCase {
    const char* name;
    const char* family;
    int nWidth;
    int nHeight;
    bool bDesignSize;  ///< room enough for the size the layout was designed with (9 pt: 12 px)
    friend void PrintTo(const CScreenCase& c, std::ostream* os) { *os << c.name; }
};

class ProgramScreenTest : public WindowTest, public ::testing::WithParamInterface<CScreenCase> {};

/// "X,Y,WxH" of a report line's `key=`.
CPixelRect RectOf(const std::string& line, const std::string& key) {
    CPixelRect rect;
    const std::size_t at = line.find(key + "=");
    if (at == std::string::npos || std::sscanf(line.c_str() + at + key.size() + 1, "%d,%d,%dx%d",
                                               &rect.x, &rect.y, &rect.cx, &rect.cy) != 4) {
        ADD_FAILURE() << "no " << key << " in " << line;
    }
    return rect;
}

// The whole window, title bar included, on the screen's available area with each font the
// package may bring. The offscreen platform draws a frame of 2 pixels; the window must also
// leave room above it for a title bar as tall as GNOME's (37 pixels).
TEST_P(ProgramScreenTest, WholeWindowOnTheAvailableArea) {
    const CScreenCase& c = GetParam();
    CFontSet fonts(m_dir, {c.family});
    const std::filesystem::path screen =
        m_dir.Write("screen.json",
                    "{\"windowFrameMargins\": true, \"screens\": [{\"name\": \"test\", "
                    "\"x\": 0, \"y\": 0, \"width\": " +
                        std::to_string(c.nWidth) + ", \"height\": " + std::to_string(c.nHeight) +
                        ", \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}]}\n");
    CProgramSetup setup = DrivenIn(m_dir);
    setup.environment = {fonts.Environment(),
                         "QT_QPA_PLATFORM=offscreen:configfile=" + screen.string()};
    CProgramRun run(setup);
    const std::string window = run.WaitForReport("window ", 60s);
    ASSERT_FALSE(window.empty()) << Joined(run.Report());
    const std::string font = run.WaitForReport("font ", 0s);
    EXPECT_NE(font.find(c.family), std::string::npos) << font;
    EXPECT_EQ(IndexOf(run.Report(), "box "), -1) << Joined(run.Report());  // a Japanese font

    const CPixelRect frame = RectOf(window, "frame");
    const CPixelRect client = RectOf(window, "client");
    const CPixelRect area = RectOf(window, "available");
    EXPECT_EQ(area.cx, c.nWidth);
    EXPECT_EQ(area.cy, c.nHeight);
    EXPECT_GE(frame.x, area.x) << window;
    EXPECT_GE(frame.y, area.y) << window;
    EXPECT_LE(frame.x + frame.cx, area.x + area.cx) << window;
    EXPECT_LE(frame.y + frame.cy, area.y + area.cy) << window;
    EXPECT_GE(client.y - 37, area.y) << window;
    if (c.bDesignSize) {
        EXPECT_EQ(font.substr(0, 8), "font 12 ") << font;
    }
    run.Signal(SIGTERM);
    EXPECT_EQ(run.WaitFor(60s), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Screens, ProgramScreenTest,
    ::testing::Values(CScreenCase{"IpaOn1366x768", "IPAPGothic", 1366, 768, false},
                      CScreenCase{"NotoOn1366x768", "Noto Sans CJK JP", 1366, 768, false},
                      CScreenCase{"IpaOn1280x720", "IPAPGothic", 1280, 720, false},
                      CScreenCase{"NotoOn1280x720", "Noto Sans CJK JP", 1280, 720, false},
                      CScreenCase{"IpaOnFullHd", "IPAPGothic", 1920, 1080, true},
                      CScreenCase{"NotoOnFullHd", "Noto Sans CJK JP", 1920, 1080, true}),
    [](const ::testing::TestParamInfo<CScreenCase>& param) {
        return std::string(param.param.name);
    });

}  // namespace
}  // namespace corvanel::test
