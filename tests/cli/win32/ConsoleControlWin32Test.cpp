// The tool's answers to the console's control events on Windows, against the handler itself:
// the console cannot be closed or a Ctrl-C typed under the tests.
#include "cli/win32/ConsoleControlWin32.h"

#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <ostream>

#include "cli/StopSignals.h"

namespace {

struct CControlCase {
    const char* pszName;
    DWORD dwType;
    CConsoleControl expected;
};

void PrintTo(const CControlCase& c, std::ostream* out) {
    *out << c.pszName;
}

class ConsoleControlTest : public ::testing::TestWithParam<CControlCase> {};

TEST_P(ConsoleControlTest, MeansWhatItShould) {
    const CConsoleControl control = ConsoleControlOf(GetParam().dwType);
    EXPECT_EQ(control.bStopRequest, GetParam().expected.bStopRequest);
    if (control.bStopRequest) {
        EXPECT_EQ(control.eSource, GetParam().expected.eSource);
    }
    EXPECT_EQ(control.bWaitForRunEnd, GetParam().expected.bWaitForRunEnd);
}

INSTANTIATE_TEST_SUITE_P(
    Events, ConsoleControlTest,
    ::testing::Values(
        CControlCase{"CtrlC", CTRL_C_EVENT, {true, EStopSource::Interrupt, false}},
        CControlCase{"CtrlBreak", CTRL_BREAK_EVENT, {true, EStopSource::Interrupt, false}},
        // The process ends when the handler returns: it waits for the run's end.
        CControlCase{"ConsoleClosed", CTRL_CLOSE_EVENT, {true, EStopSource::HangUp, true}},
        CControlCase{"Shutdown", CTRL_SHUTDOWN_EVENT, {true, EStopSource::HangUp, true}},
        // Sent to services for any user's logoff: never a request to this run.
        CControlCase{"Logoff", CTRL_LOGOFF_EVENT, {false, EStopSource::Interrupt, false}},
        CControlCase{"Unknown", 42, {false, EStopSource::Interrupt, false}}),
    [](const ::testing::TestParamInfo<CControlCase>& param) { return param.param.pszName; });

TEST(ConsoleControlHandler, ACtrlCStopsTheWriteAndIsHandled) {
    std::atomic<int> writing{1};
    CStopSignals signals(&writing);
    EXPECT_TRUE(OnConsoleControl(CTRL_C_EVENT));
    EXPECT_EQ(writing.load(), 0);
    EXPECT_TRUE(signals.StopRequested());
    EXPECT_EQ(signals.ForcedEndSignal(), 0);
}

TEST(ConsoleControlHandler, ALogoffIsLeftToTheNextHandler) {
    std::atomic<int> writing{1};
    CStopSignals signals(&writing);
    EXPECT_FALSE(OnConsoleControl(CTRL_LOGOFF_EVENT));
    EXPECT_EQ(writing.load(), 1);
    EXPECT_FALSE(signals.StopRequested());
}

// The system ends the process as soon as the handler of a closing console returns: the
// handler holds it until the run has ended, which the run tells by letting the object go
// once its result is reported and recorded.
TEST(ConsoleControlHandler, AClosingConsoleWaitsForTheRunsEnd) {
    std::atomic<int> writing{1};
    std::optional<CStopSignals> signals(std::in_place, &writing);
    auto handled =
        std::async(std::launch::async, [] { return OnConsoleControl(CTRL_CLOSE_EVENT); });
    // The request is noted at once; the handler still waits while the run goes on.
    while (writing.load() != 0) {
        std::this_thread::yield();
    }
    EXPECT_TRUE(signals->StopRequested());
    EXPECT_EQ(handled.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    signals.reset();
    ASSERT_EQ(handled.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_TRUE(handled.get());
}

}  // namespace
