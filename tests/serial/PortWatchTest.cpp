// The port watch against a catalogue held by the test: what it tells when ports come, go and
// change, and how its waits end. Polls are made by the test, except where the thread is the
// point.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "serial/PortWatch.h"
#include "tests/support/FakePortCatalogue.h"

namespace {

using namespace std::chrono_literals;
using Clock = CPortWatch::Clock;

// Only keeps a broken run from hanging; nothing is timed against it.
constexpr auto kWait = 10s;

template <class Change>
CPortInfo Changed(CPortInfo port, Change change) {
    change(port);
    return port;
}

/// Events as "+COM3 0001@1-1.2" (appeared) and "-COM3 ..." (vanished).
std::string Text(const CPortEvent& event) {
    const CPortInfo& port = event.port;
    return std::string(event.eKind == CPortEvent::EKind::Appeared ? "+" : "-") + "COM" +
           std::to_string(port.nCom) + " " + port.strProductId + "@" + port.strLocation;
}

/// Takes every event the watch holds, without waiting.
std::vector<std::string> Drain(CPortWatch& watch) {
    std::vector<std::string> events;
    CPortEvent event;
    while (watch.NextEvent(event, Clock::now(), {}) == EWatchWait::Found) {
        events.push_back(Text(event));
    }
    return events;
}

struct CChangeCase {
    const char* name;
    std::vector<CPortInfo> before, after;
    std::vector<std::string> events;  ///< as Text gives them
};

class PortWatchChangeTest : public ::testing::TestWithParam<CChangeCase> {};

TEST_P(PortWatchChangeTest, TellsWhatCameAndWent) {
    CFakePortCatalogue catalogue;
    CPortWatch watch(catalogue);
    std::vector<std::string> heard;
    watch.SetListener([&](const CPortEvent& event) { heard.push_back(Text(event)); });
    catalogue.Set(GetParam().before);
    watch.Poll();
    Drain(watch);
    heard.clear();

    catalogue.Set(GetParam().after);
    watch.Poll();
    EXPECT_EQ(Drain(watch), GetParam().events);
    EXPECT_EQ(heard, GetParam().events);
    EXPECT_EQ(watch.Ports().size(), GetParam().after.size());
    // Nothing changed since: nothing to tell.
    watch.Poll();
    EXPECT_TRUE(Drain(watch).empty());
}

const CPortInfo kUpdate = ControllerPort(3, "0001", "1-1.2");
const CPortInfo kNormal = ControllerPort(4, "0002", "1-1.2");
const CPortInfo kOther = ControllerPort(5, "0001", "1-1.4");

INSTANTIATE_TEST_SUITE_P(
    Changes, PortWatchChangeTest,
    ::testing::Values(
        CChangeCase{"Appeared", {kOther}, {kOther, kUpdate}, {"+COM3 0001@1-1.2"}},
        CChangeCase{"Vanished", {kUpdate, kOther}, {kOther}, {"-COM3 0001@1-1.2"}},
        // The controller's restart: its update port goes and its normal port comes at the
        // same place; what went is told first.
        CChangeCase{"ModeSwitch",
                    {kUpdate, kOther},
                    {kOther, kNormal},
                    {"-COM3 0001@1-1.2", "+COM4 0002@1-1.2"}},
        CChangeCase{"AnotherNumber",
                    {kUpdate},
                    {Changed(kUpdate, [](CPortInfo& p) { p.nCom = 9; })},
                    {"-COM3 0001@1-1.2", "+COM9 0001@1-1.2"}},
        CChangeCase{"OrderChanged", {kUpdate, kOther}, {kOther, kUpdate}, {}},
        // A listing that names one port twice has two of it: one more is one appeared.
        CChangeCase{"RepeatedEntry", {kUpdate}, {kUpdate, kUpdate}, {"+COM3 0001@1-1.2"}},
        CChangeCase{"AllGone", {kUpdate, kOther}, {}, {"-COM3 0001@1-1.2", "-COM5 0001@1-1.4"}}),
    [](const ::testing::TestParamInfo<CChangeCase>& param) {
        return std::string(param.param.name);
    });

// A port whose device or identity changes is another port: it vanishes and the new one
// appears. What is only for people changes nothing.
struct CFieldCase {
    std::string CPortInfo::*field;
    const char* value;
    bool bAnotherPort;
};

class PortWatchFieldTest : public ::testing::TestWithParam<CFieldCase> {};

TEST_P(PortWatchFieldTest, ChangedBehindTheSameNumber) {
    CFakePortCatalogue catalogue;
    CPortWatch watch(catalogue);
    catalogue.Set({kUpdate});
    watch.Poll();
    Drain(watch);
    CPortInfo changed = kUpdate;
    changed.*GetParam().field = GetParam().value;
    catalogue.Set({changed});
    watch.Poll();
    CPortEvent gone;
    CPortEvent came;
    if (!GetParam().bAnotherPort) {
        EXPECT_TRUE(Drain(watch).empty());
        return;
    }
    ASSERT_EQ(watch.NextEvent(gone, Clock::now(), {}), EWatchWait::Found);
    ASSERT_EQ(watch.NextEvent(came, Clock::now(), {}), EWatchWait::Found);
    EXPECT_EQ(gone.eKind, CPortEvent::EKind::Vanished);
    EXPECT_TRUE(IsSamePort(gone.port, kUpdate));
    EXPECT_EQ(came.eKind, CPortEvent::EKind::Appeared);
    EXPECT_EQ(came.port.*GetParam().field, GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(Fields, PortWatchFieldTest,
                         ::testing::Values(CFieldCase{&CPortInfo::strDevice, "/dev/ttyACM7", true},
                                           CFieldCase{&CPortInfo::strVendorId, "1a2b", true},
                                           CFieldCase{&CPortInfo::strProductId, "0002", true},
                                           CFieldCase{&CPortInfo::strSerial, "SN2", true},
                                           CFieldCase{&CPortInfo::strInterface, "02", true},
                                           CFieldCase{&CPortInfo::strLocation, "1-1.3", true},
                                           CFieldCase{&CPortInfo::strDescription, "Renamed", false},
                                           CFieldCase{&CPortInfo::strEntry, "Renamed (COM3)",
                                                      false}));

TEST(PortWatchTest, FirstPollTellsEveryPortAndUnnumberedOnesCount) {
    CFakePortCatalogue catalogue;
    catalogue.Set({kUpdate}, {ControllerPort(0, "0002", "1-1.6")});
    CPortWatch watch(catalogue);
    EXPECT_EQ(watch.Polls(), 0u);
    watch.Poll();
    EXPECT_EQ(Drain(watch), (std::vector<std::string>{"+COM3 0001@1-1.2", "+COM0 0002@1-1.6"}));
    EXPECT_EQ(watch.Polls(), 1u);
    EXPECT_EQ(watch.LastError(), "");
    catalogue.Set({}, {}, "nothing here");
    watch.Poll();
    EXPECT_EQ(watch.LastError(), "nothing here");
}

TEST(PortWatchTest, UntakenEventsAreBounded) {
    CFakePortCatalogue catalogue;
    std::vector<CPortInfo> many;
    for (std::size_t i = 1; i <= CPortWatch::kMaxQueued + 10; ++i) {
        many.push_back(ControllerPort(static_cast<int>(i), "0001", "1-" + std::to_string(i)));
    }
    catalogue.Set(many);
    CPortWatch watch(catalogue);
    watch.Poll();
    const std::vector<std::string> events = Drain(watch);
    ASSERT_EQ(events.size(), CPortWatch::kMaxQueued);
    EXPECT_EQ(events.front(), "+COM11 0001@1-11");  // the oldest ten went
}

/// A port of the normal mode at 1-1.2: what `update` waits for after a write.
bool IsNormalAtPlace(const CPortInfo& port) {
    return port.strLocation == "1-1.2" && port.strProductId == "0002";
}

TEST(PortWatchWaitTest, EndsAtOnceOnWhatIsThereThePastDeadlineOrTheStopRequest) {
    CFakePortCatalogue catalogue;
    catalogue.Set({kUpdate});
    CPortWatch watch(catalogue);
    watch.Poll();
    CPortInfo found;
    const auto never = [] { return false; };
    const auto always = [] { return true; };
    EXPECT_EQ(watch.WaitForPort(IsNormalAtPlace, Clock::now(), never, found), EWatchWait::TimedOut);
    EXPECT_EQ(watch.WaitForPort(IsNormalAtPlace, Clock::now() + kWait, always, found),
              EWatchWait::Cancelled);
    EXPECT_EQ(watch.WaitForVanish(kUpdate, Clock::now(), {}), EWatchWait::TimedOut);
    EXPECT_EQ(watch.WaitForVanish(kOther, Clock::now(), never), EWatchWait::Found);
    // What is there is found even when the caller would stop.
    EXPECT_EQ(watch.WaitForPort([](const CPortInfo& p) { return p.strLocation == "1-1.2"; },
                                Clock::now(), always, found),
              EWatchWait::Found);
    EXPECT_TRUE(IsSamePort(found, kUpdate));
    CPortEvent event;
    EXPECT_EQ(watch.NextEvent(event, Clock::now() + kWait, always), EWatchWait::Found);
    EXPECT_EQ(watch.NextEvent(event, Clock::now() + kWait, always), EWatchWait::Cancelled);
}

TEST(PortWatchWaitTest, StopRequestIsAskedWhileWaiting) {
    CFakePortCatalogue catalogue;
    CPortWatch watch(catalogue);
    watch.Poll();
    std::atomic<int> asked{0};
    CPortInfo found;
    // No poll comes: only the stop request's own repeated asking ends this wait.
    EXPECT_EQ(watch.WaitForPort(
                  IsNormalAtPlace, Clock::now() + kWait, [&] { return ++asked == 3; }, found),
              EWatchWait::Cancelled);
    EXPECT_EQ(asked.load(), 3);
}

// The controller restarts while `update` waits: its update port vanishes, then its normal port
// appears at the same place; another thread makes the polls, as the watch's own would.
TEST(PortWatchWaitTest, WaitsSeeThePollsOfAnotherThread) {
    CFakePortCatalogue catalogue;
    catalogue.Set({kUpdate, kOther});
    CPortWatch watch(catalogue);
    watch.Poll();
    std::thread controller([&] {
        catalogue.Set({kOther});
        watch.Poll();
        catalogue.Set({kOther, kNormal});
        watch.Poll();
    });
    EXPECT_EQ(watch.WaitForVanish(kUpdate, Clock::now() + kWait, {}), EWatchWait::Found);
    CPortInfo found;
    EXPECT_EQ(watch.WaitForPort(IsNormalAtPlace, Clock::now() + kWait, {}, found),
              EWatchWait::Found);
    controller.join();
    EXPECT_TRUE(IsSamePort(found, kNormal));
}

TEST(PortWatchThreadTest, StartListsAtOnceAndTheThreadSeesChanges) {
    CFakePortCatalogue catalogue;
    catalogue.Set({kUpdate});
    CPortWatch watch(catalogue, 5ms);
    watch.Start();
    ASSERT_EQ(watch.Ports().size(), 1u);  // the first poll was made before Start returned
    CPortEvent event;
    ASSERT_EQ(watch.NextEvent(event, Clock::now() + kWait, {}), EWatchWait::Found);
    EXPECT_EQ(Text(event), "+COM3 0001@1-1.2");

    catalogue.Set({kNormal});
    std::vector<std::string> events;
    while (events.size() < 2 &&
           watch.NextEvent(event, Clock::now() + kWait, {}) == EWatchWait::Found) {
        events.push_back(Text(event));
    }
    EXPECT_EQ(events, (std::vector<std::string>{"-COM3 0001@1-1.2", "+COM4 0002@1-1.2"}));
    watch.Stop();
    watch.Start();  // a watch may be started again
    watch.Stop();
}

}  // namespace
