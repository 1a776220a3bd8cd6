// corvanel station end to end: the tool against several simulated controllers, each at its own
// USB location, with the test playing the line's operator: a unit that has its result is
// unplugged, and a new one (a new serial number) is plugged in at the same place.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/JsonObject.h"
#include "app/Sha256.h"
#include "sim/SimPorts.h"
#include "sim/Simulator.h"
#include "tests/cli/StationImage.h"
#include "tests/cli/ToolRun.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace std::chrono_literals;
using corvanel::test::CTempDir;
using corvanel::test::CToolRun;
using corvanel::test::Events;
using corvanel::test::Image;
using corvanel::test::ImageBytes;
using corvanel::test::Sha256Of;

constexpr std::uint32_t kWindowStart = 0xFFF80000u;
/// Only keeps a broken run from hanging a test; nothing is timed against it.
constexpr auto kLimit = 60s;

/// Each unit's events tell its story in order: it appeared, was written (progress rising by
/// tenths), registered, read back, given its result and unplugged.
void ExpectStories(const std::vector<CJsonValue>& events) {
    const auto stories = corvanel::test::UnitStories(events);
    const std::vector<std::string> expected{"appeared",
                                            "started write",
                                            "phase write",
                                            "told",
                                            "started registration",
                                            "phase registration",
                                            "started read-back",
                                            "phase read-back",
                                            "result done",
                                            "removed"};
    for (const auto& [unit, story] : stories) {
        // "told": restart it; the registration may start before the station had to say so.
        std::vector<std::string> shown = story.steps;
        if (std::find(shown.begin(), shown.end(), "told") == shown.end()) {
            shown.insert(shown.begin() + 3, "told");
        }
        EXPECT_EQ(shown, expected) << "unit " << unit;
        EXPECT_EQ(story.nLastPercent, 100) << "unit " << unit;
    }
}

class StationEndToEndTest : public ::testing::Test {
  protected:
    static constexpr int kRecords = 64;

    void SetUp() override { m_strImage = m_dir.Write("image.fwu", Image(kRecords)).string(); }

    /// A controller plugged in at `location`, in `mode`, with `faults`.
    CSimulator& Plug(const std::string& location, ESimMode mode,
                     const std::vector<std::string>& faults = {}) {
        CSimConfig config;
        config.m_startMode = mode;
        config.m_portDir = m_dir.Path() / ("ports-" + location);  // one folder per simulator
        config.m_pRegistry = &m_registry;
        config.m_portAway = 100ms;
        config.m_restartAfter = 200ms;
        config.m_strUsbLocation = location;
        config.m_strUsbSerial = "SN" + std::to_string(++m_nSerial);
        if (!m_strVersion.empty()) {
            config.m_strVersion = m_strVersion;
        }
        for (const std::string& rule : faults) {
            EXPECT_TRUE(config.AddFault(rule));
        }
        auto sim = std::make_unique<CSimulator>(config);
        std::string error;
        EXPECT_TRUE(sim->Start(&error)) << error;
        CSimulator& plugged = *sim;
        m_sims[location] = std::move(sim);
        return plugged;
    }
    void Unplug(const std::string& location) { m_sims.erase(location); }
    /// A controller in normal mode whose registered version is `version`.
    void PlugAt(const std::string& location, const std::string& version) {
        m_strVersion = version;
        Plug(location, ESimMode::Normal);
        m_strVersion.clear();
    }

    std::vector<std::string> Args(const std::vector<std::string>& more) const {
        std::vector<std::string> args{"station",     m_strImage,  "--update-id", "1209:0001",
                                      "--normal-id", "1209:0002", "--json"};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }

    /// The operator's hands: a unit told to enter update mode gets F1 + Restart.
    void Obey(const CJsonValue& event) {
        if (event.String("event") == "told" &&
            event.String("what").rfind("enter update mode", 0) == 0) {
            m_sims.at(event.String("location"))->Restart();
        }
    }

    /// Plays the operator until the run ends: each unit whose result the station announced is
    /// checked (its flash against the image when it was written) and unplugged, and while
    /// `more` units are still to come, a new one is plugged in at its place.
    void Operate(CToolRun& run, int more) {
        std::size_t seen = 0;
        const auto limit = std::chrono::steady_clock::now() + kLimit;
        while (run.WaitFor(50ms) == CToolRun::kStillRunning) {
            ASSERT_LT(std::chrono::steady_clock::now(), limit) << "the station did not end:\n"
                                                               << run.Out();
            const std::vector<CJsonValue> events = Events(run.Out());
            for (; seen < events.size(); ++seen) {
                const CJsonValue& event = events[seen];
                Obey(event);
                if (event.String("event") != "result") {
                    continue;
                }
                const std::string location = event.String("location");
                if (event.String("result") == "done" && event.Find("version_confirmed") &&
                    !event.String("version_confirmed").empty()) {
                    EXPECT_EQ(m_sims.at(location)->ReadFlash(kWindowStart,
                                                             kWindowStart + kRecords * 16 - 1),
                              ImageBytes(kRecords))
                        << location;
                    EXPECT_EQ(m_sims.at(location)->Version(), "01.033");
                }
                Unplug(location);
                if (more > 0) {
                    --more;
                    Plug(location, ESimMode::Update);
                }
            }
        }
    }

    CTempDir m_dir;
    CSimComRegistry m_registry{m_dir.Path() / "config" / "CorvanelGUI" / "ComPorts.txt"};
    std::map<std::string, std::unique_ptr<CSimulator>> m_sims;
    std::string m_strImage;
    int m_nSerial = 0;
    std::string m_strVersion;  // the next one's registered version; empty: the simulator's
};

TEST_F(StationEndToEndTest, FourControllersTakeEightUnitsEachWrittenRegisteredAndConfirmed) {
    for (int i = 1; i <= 4; ++i) {
        Plug("bench-" + std::to_string(i), ESimMode::Update);
    }
    CToolRun run(m_dir, Args({"--units", "8"}));
    Operate(run, 4);
    EXPECT_EQ(run.Wait(), 0) << run.Err();
    const std::vector<CJsonValue> records = corvanel::test::RunRecords(m_dir);
    ASSERT_EQ(records.size(), 8u);
    std::set<std::string> serials;
    std::set<std::string> stations;
    for (const CJsonValue& record : records) {
        EXPECT_EQ(record.String("operation"), "station");
        EXPECT_EQ(record.String("unit"), "done");
        EXPECT_EQ(record.String("version_confirmed"), "01.033");
        EXPECT_EQ(record.Find("file")->String("sha256"), Sha256Of(Image(kRecords)));
        EXPECT_EQ(record.Integer("rewrites", -1), 0);
        EXPECT_EQ(record.String("version_written"), "01.033");
        EXPECT_EQ(record.Find("register")->Integer("result", -1), 0);
        EXPECT_EQ(record.String("location").rfind("bench-", 0), 0u);
        serials.insert(record.Find("port")->String("serial"));
        stations.insert(record.String("station"));
    }
    EXPECT_EQ(serials.size(), 8u);
    EXPECT_EQ(stations.size(), 1u);
    const std::vector<CJsonValue> events = Events(run.Out());
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().String("event"), "summary");
    EXPECT_EQ(events.back().Integer("done"), 8);
    ExpectStories(events);
}

TEST_F(StationEndToEndTest, APulledCableIsWrittenOnceMoreAndAStoppingLoaderFailsAlone) {
    Plug("bench-1", ESimMode::Update);
    Plug("bench-2", ESimMode::Update, {"data#5:hangup"});
    Plug("bench-3", ESimMode::Update, {"data:stop"});
    CToolRun run(m_dir, Args({"--units", "3"}));
    Operate(run, 0);
    EXPECT_EQ(run.Wait(), 1) << run.Err();
    std::map<std::string, CJsonValue> byLocation;
    for (const CJsonValue& record : corvanel::test::RunRecords(m_dir)) {
        byLocation[record.String("location")] = record;
    }
    ASSERT_EQ(byLocation.size(), 3u);
    EXPECT_EQ(byLocation["bench-1"].String("unit"), "done");
    EXPECT_EQ(byLocation["bench-1"].Integer("rewrites", -1), 0);
    EXPECT_EQ(byLocation["bench-2"].String("unit"), "done");
    EXPECT_EQ(byLocation["bench-2"].Integer("rewrites", -1), 1);
    EXPECT_EQ(byLocation["bench-2"].String("version_confirmed"), "01.033");
    EXPECT_EQ(byLocation["bench-3"].String("unit"), "failed");
    EXPECT_EQ(byLocation["bench-3"].Integer("rewrites", -1), 1);
    EXPECT_EQ(byLocation["bench-3"].Find("write")->Integer("result"), 8);  // stopped by it
    EXPECT_EQ(byLocation["bench-3"].Find("register")->eKind, CJsonValue::EKind::Null);
}

TEST_F(StationEndToEndTest, SkipCurrentLeavesAUnitAtTheVersionAloneAndUpdatesAnOlderOne) {
    PlugAt("bench-1", "01.033");
    PlugAt("bench-2", "01.032");
    CToolRun run(m_dir, Args({"--units", "2", "--skip-current"}));
    Operate(run, 0);
    EXPECT_EQ(run.Wait(), 0) << run.Err();
    std::map<std::string, CJsonValue> byLocation;
    for (const CJsonValue& record : corvanel::test::RunRecords(m_dir)) {
        byLocation[record.String("location")] = record;
    }
    ASSERT_EQ(byLocation.size(), 2u);
    EXPECT_EQ(byLocation["bench-1"].String("unit"), "current");
    EXPECT_EQ(byLocation["bench-1"].String("version_read"), "01.033");
    EXPECT_EQ(byLocation["bench-1"].Find("write")->eKind, CJsonValue::EKind::Null);
    EXPECT_EQ(byLocation["bench-1"].Find("frames")->eKind, CJsonValue::EKind::Null);
    EXPECT_EQ(byLocation["bench-2"].String("unit"), "done");
    EXPECT_EQ(byLocation["bench-2"].String("version_confirmed"), "01.033");
}

TEST_F(StationEndToEndTest, AStopRequestEndsTheRunningWritesRecordsThemAndSummarises) {
    // Slow replies, so that the writes are still running when the request comes.
    Plug("bench-1", ESimMode::Update, {"data:delay=30ms"});
    Plug("bench-2", ESimMode::Update, {"data:delay=30ms"});
    CToolRun run(m_dir, Args({}));
    const auto limit = std::chrono::steady_clock::now() + kLimit;
    for (;;) {
        ASSERT_LT(std::chrono::steady_clock::now(), limit) << run.Out();
        std::set<std::string> writing;
        for (const CJsonValue& event : Events(run.Out())) {
            if (event.String("event") == "progress" && event.Integer("percent") >= 10) {
                writing.insert(event.String("location"));
            }
        }
        if (writing.size() == 2) {
            break;
        }
        std::this_thread::sleep_for(20ms);
    }
    run.Signal(SIGINT);
    EXPECT_EQ(run.WaitFor(kLimit), 12) << run.Err();
    const std::vector<CJsonValue> records = corvanel::test::RunRecords(m_dir);
    ASSERT_EQ(records.size(), 2u);
    for (const CJsonValue& record : records) {
        EXPECT_EQ(record.String("unit"), "stopped");
        EXPECT_EQ(record.Find("write")->Integer("result"), 12);
        EXPECT_EQ(record.String("result_text"), "its write was stopped");
    }
    const std::vector<CJsonValue> events = Events(run.Out());
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().String("event"), "summary");
    EXPECT_EQ(events.back().Integer("stopped"), 2);
    EXPECT_TRUE(events.back().Find("stop_requested")->bValue);
    // Ended at their next frame: far from the whole image.
    for (const auto& sim : m_sims) {
        EXPECT_NE(sim.second->ReadFlash(kWindowStart, kWindowStart + kRecords * 16 - 1),
                  ImageBytes(kRecords));
    }
}

}  // namespace
