// What each stop request asks of a run, whichever system delivered it.
#include "cli/StopRequests.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

namespace {

struct CRequest {
    EStopSource eSource;
    std::int64_t nAtMs;   ///< on the monotonic clock
    EStopAction eAction;  ///< what it must ask for
};

struct CSequenceCase {
    const char* pszName;
    std::vector<CRequest> requests;
    bool bEndAtOnce;  ///< asked to end at once after all of them
};

void PrintTo(const CSequenceCase& c, std::ostream* out) {
    *out << c.pszName;
}

constexpr std::int64_t kNsPerMs = 1'000'000;
// Far from the clock's start, so that no request falls on the "no request yet" value.
constexpr std::int64_t kBaseMs = 50'000;

class StopRequestsTest : public ::testing::TestWithParam<CSequenceCase> {};

TEST_P(StopRequestsTest, EachRequestAsksForWhatItShould) {
    std::atomic<int> writing{1};
    CStopRequests requests;
    requests.Reset(&writing);
    for (std::size_t i = 0; i < GetParam().requests.size(); ++i) {
        const CRequest& request = GetParam().requests[i];
        EXPECT_EQ(requests.Request(request.eSource, (kBaseMs + request.nAtMs) * kNsPerMs),
                  request.eAction)
            << "request " << i;
    }
    // Every request stops the write before its next frame.
    EXPECT_TRUE(requests.StopRequested());
    EXPECT_EQ(writing.load(), 0);
    EXPECT_EQ(requests.EndAtOnceRequested(), GetParam().bEndAtOnce);
}

constexpr auto kInterrupt = EStopSource::Interrupt;
constexpr auto kTerminate = EStopSource::Terminate;
constexpr auto kHangUp = EStopSource::HangUp;
constexpr auto kStop = EStopAction::Stop;
constexpr auto kSame = EStopAction::Same;
constexpr auto kEndAtOnce = EStopAction::EndAtOnce;

INSTANTIATE_TEST_SUITE_P(
    Sequences, StopRequestsTest,
    ::testing::Values(CSequenceCase{"OneInterrupt", {{kInterrupt, 0, kStop}}, false},
                      CSequenceCase{"OneTerminate", {{kTerminate, 0, kStop}}, false},
                      CSequenceCase{"OneHangUp", {{kHangUp, 0, kStop}}, false},
                      // `timeout -s INT` signals the tool, then its group: one request.
                      CSequenceCase{"InterruptRepeatedWithinTheSpan",
                                    {{kInterrupt, 0, kStop}, {kInterrupt, 999, kSame}},
                                    false},
                      CSequenceCase{"InterruptAgainAfterTheSpan",
                                    {{kInterrupt, 0, kStop}, {kInterrupt, 1000, kEndAtOnce}},
                                    true},
                      CSequenceCase{"InterruptAfterAHangUp",
                                    {{kHangUp, 0, kStop}, {kInterrupt, 2500, kEndAtOnce}},
                                    true},
                      // Only the operator's keys give up on a clean end, never a repeating system.
                      CSequenceCase{"TerminateAgainLongAfter",
                                    {{kTerminate, 0, kStop}, {kTerminate, 60'000, kSame}},
                                    false},
                      CSequenceCase{"HangUpAfterAnInterrupt",
                                    {{kInterrupt, 0, kStop}, {kHangUp, 3000, kSame}},
                                    false},
                      CSequenceCase{"RepeatsBeforeTheSpanThenAfter",
                                    {{kInterrupt, 0, kStop},
                                     {kInterrupt, 10, kSame},
                                     {kTerminate, 1500, kSame},
                                     {kInterrupt, 1500, kEndAtOnce},
                                     {kInterrupt, 1600, kEndAtOnce}},
                                    true}),
    [](const ::testing::TestParamInfo<CSequenceCase>& param) { return param.param.pszName; });

TEST(StopRequests, NothingIsAskedBeforeTheFirstRequest) {
    std::atomic<int> writing{1};
    CStopRequests requests;
    requests.Reset(&writing);
    EXPECT_FALSE(requests.StopRequested());
    EXPECT_FALSE(requests.EndAtOnceRequested());
    EXPECT_EQ(writing.load(), 1);
}

TEST(StopRequests, AClockThatReadsZeroStillGivesARequest) {
    CStopRequests requests;
    requests.Reset(nullptr);
    EXPECT_EQ(requests.Request(EStopSource::Interrupt, 0), EStopAction::Stop);
    EXPECT_TRUE(requests.StopRequested());
}

TEST(StopRequests, AFreshRunForgetsTheLastOnesRequests) {
    std::atomic<int> first{1};
    CStopRequests requests;
    requests.Reset(&first);
    requests.Request(EStopSource::Interrupt, kBaseMs * kNsPerMs);
    requests.Request(EStopSource::Interrupt, (kBaseMs + 2000) * kNsPerMs);
    ASSERT_TRUE(requests.EndAtOnceRequested());

    std::atomic<int> second{1};
    requests.Reset(&second);
    EXPECT_FALSE(requests.StopRequested());
    EXPECT_FALSE(requests.EndAtOnceRequested());
    EXPECT_EQ(requests.Request(EStopSource::Interrupt, (kBaseMs + 4000) * kNsPerMs),
              EStopAction::Stop);
    EXPECT_EQ(second.load(), 0);
}

// The flag belongs to a run that has ended: a late request must not write to it.
TEST(StopRequests, ARequestAfterTheReleaseLeavesTheFlagAlone) {
    std::atomic<int> writing{1};
    CStopRequests requests;
    requests.Reset(&writing);
    requests.Release();
    EXPECT_EQ(requests.Request(EStopSource::HangUp, kBaseMs * kNsPerMs), EStopAction::Stop);
    EXPECT_EQ(writing.load(), 1);
}

}  // namespace
