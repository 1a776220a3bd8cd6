// The start both views share: the answers that need no display, the one-copy rule, the check
// of the command line with its message box, then the window.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <string>
#include <vector>

#include "app/SingleInstance.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/DialogFixture.h"
#include "ui/Startup.h"

namespace {

using corvanel::test::CByName;
using corvanel::test::CScopedEnv;
using corvanel::test::CTempDir;

/// What the start did, call by call.
struct CStartRecord {
    std::vector<std::string> calls;
    std::string strPrinted;
    std::string strShown;
};

struct CStartupCase {
    const char* name;
    std::vector<std::string> arguments;
    bool bAnotherCopyRuns;
    int nExit;
    std::vector<std::string> calls;
    const char* pszShown;  ///< the message box's text, or nullptr for none
};

class CStartupSequenceTest : public ::testing::TestWithParam<CStartupCase> {
  protected:
    CStartupSequenceTest() { ::mkdir(m_dir.Path().c_str(), 0700); }

    CTempDir m_dir;
    CScopedEnv m_runtime{"XDG_RUNTIME_DIR", m_dir.Path().string()};
};

TEST_P(CStartupSequenceTest, RunsItsStepsInOrderAndStopsWhereItMust) {
    const CStartupCase& c = GetParam();
    CSingleInstance running("StartupTest");
    if (c.bAnotherCopyRuns) {
        ASSERT_EQ(running.TryAcquire(), CSingleInstance::EResult::Acquired);
    }
    m_dir.Write("image.fwu", "S9030000FC\n");
    std::vector<std::string> arguments;
    for (const std::string& argument : c.arguments) {
        arguments.push_back(argument == "FILE" ? (m_dir.Path() / "image.fwu").string() : argument);
    }

    CStartRecord record;
    CStartupCallbacks callbacks;
    callbacks.fnPrint = [&](const std::string& text) {
        record.calls.push_back("print");
        record.strPrinted = text;
    };
    callbacks.fnStartToolkit = [&] {
        record.calls.push_back("toolkit");
        return arguments;
    };
    callbacks.fnRaiseRunningCopy = [&] { record.calls.push_back("raise"); };
    callbacks.fnWarn = [&](const std::string&) { record.calls.push_back("warn"); };
    callbacks.fnBeforeCheck = [&] { record.calls.push_back("notice"); };
    callbacks.fnShowMessage = [&](const std::string& text) {
        record.calls.push_back("message");
        record.strShown = text;
    };
    callbacks.fnRunWindow = [&] { record.calls.push_back("window"); };
    CSingleInstance instance("StartupTest");

    EXPECT_EQ(RunStartup(arguments, instance, callbacks), c.nExit);
    EXPECT_EQ(record.calls, c.calls);
    EXPECT_EQ(record.strShown, c.pszShown != nullptr ? c.pszShown : "");
    // The window's copy keeps the rule while its window runs; a second copy never takes it.
    EXPECT_EQ(instance.IsHeld(), c.calls.size() > 1 && c.calls[1] != "raise");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CStartupSequenceTest,
    ::testing::Values(
        CStartupCase{"NoArguments", {}, false, 0, {"toolkit", "notice", "window"}, nullptr},
        CStartupCase{"OptionsAndAFile",
                     {"/Mchip", "-S", "fff80000", "/C3", "FILE"},
                     false,
                     0,
                     {"toolkit", "notice", "window"},
                     nullptr},
        CStartupCase{"BadMode",
                     {"/MChip"},
                     false,
                     -1,
                     {"toolkit", "notice", "message"},
                     "モードを正しく設定してください。"},
        CStartupCase{"MissingFile",
                     {"/mchip"},
                     false,
                     -2,
                     {"toolkit", "notice", "message"},
                     "ERR : ファイルオープンエラー\r\n"},
        // The running copy is raised before the command line is judged: nothing is shown.
        CStartupCase{"SecondCopy", {"/MChip"}, true, 0, {"toolkit", "raise"}, nullptr},
        CStartupCase{"Version", {"--version", "/MChip"}, true, 0, {"print"}, nullptr},
        CStartupCase{"Help", {"--help"}, false, 0, {"print"}, nullptr}),
    CByName());

TEST(StartupAnswersTest, VersionAndHelpText) {
    CSingleInstance instance("StartupAnswers");
    std::string printed;
    CStartupCallbacks callbacks;
    callbacks.fnPrint = [&](const std::string& text) { printed = text; };
    EXPECT_EQ(RunStartup({"--version"}, instance, callbacks), 0);
    EXPECT_EQ(printed.rfind("CorvanelGUI ", 0), 0u) << printed;
    EXPECT_NE(printed.find("(firmware 01.033)"), std::string::npos) << printed;
    EXPECT_EQ(RunStartup({"--help"}, instance, callbacks), 0);
    EXPECT_EQ(printed, UsageText());
    EXPECT_FALSE(instance.IsHeld());
}

}  // namespace
