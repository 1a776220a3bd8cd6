// corvanel station against one corvanel-sim process running a line: four controllers, each at
// its own USB location, whose operator the simulator plays (a unit arrives in normal mode, is
// put into update mode when told, restarts after its write, is unplugged after its
// registration, and a new unit arrives at its place).
#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/cli/StationImage.h"
#include "tests/cli/ToolRun.h"
#include "tests/sim/SimProcess.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace std::chrono_literals;
using corvanel::test::CTempDir;
using corvanel::test::CToolRun;
using corvanel::test::Events;
using corvanel::test::Image;
using corvanel::test::ImageBytes;
using corvanel::test::ReadFile;
using corvanel::test::Sha256Of;
using corvanel::test::UnitStories;

/// Only keeps a broken run from hanging a test; nothing is timed against it.
constexpr auto kLimit = 120s;
// Sixty-four records of 16 bytes make a 1024-byte image. The file, the expected flash and the
// expected hash are all built from this count, so they change together. The last offset is 63 * 16
// = 0x3F0, well within a HEX record's 16-bit address field, so the one extended-address record
// that Image writes is enough.
constexpr int kRecords = 64;

/// True when `steps` appear in `story` in this order (other events may come between).
bool TellsInOrder(const std::vector<std::string>& story, const std::vector<std::string>& steps) {
    auto at = story.begin();
    for (const std::string& step : steps) {
        at = std::find(at, story.end(), step);
        if (at == story.end()) {
            return false;
        }
        // Moving past the match means a step listed twice needs two events in the story, and a
        // later step cannot match an earlier event.
        ++at;
    }
    return true;
}

// Each test gets its own directory and image, then starts the line before the tool. The tool's run
// is a local of the test body, so it is destroyed before the simulator it talks to.
class StationLineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_strImage = m_dir.Write("image.fwu", Image(kRecords)).string();
        // StartLine names a registry file and a dump directory below these paths, so both
        // directories exist before the simulator starts.
        std::filesystem::create_directories(m_dir.Path() / "config" / "CorvanelGUI");
        std::filesystem::create_directories(m_dir.Path() / "dumps");
    }

    /// corvanel-sim with four controllers at bench-1 .. bench-4 and its operator, plus `more`.
    void StartLine(const std::vector<std::string>& more) {
        std::vector<std::string> args{
            "--controllers",   "4",
            "--operator",      "--quiet",
            "--usb-location",  "bench",
            "--usb-serial",    "SN",
            "--give-up-after", "1",
            "--port-dir",      (m_dir.Path() / "ports").string(),
            "--registry",      (m_dir.Path() / "config" / "CorvanelGUI" / "ComPorts.txt").string(),
            "--dump-dir",      (m_dir.Path() / "dumps").string()};
        args.insert(args.end(), more.begin(), more.end());
        m_pSim = std::make_unique<simtest::CSimProcess>(args);
    }

    // The two ids tell a unit's update-mode port from its normal-mode port, and --json gives the
    // lines that Events parses. Without --units in `more` the station has no count to end at, so
    // the test has to stop it.
    std::vector<std::string> Args(const std::vector<std::string>& more) const {
        std::vector<std::string> args{"station",     m_strImage,  "--update-id", "1209:0001",
                                      "--normal-id", "1209:0002", "--json"};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }

    /// The unit's flash as the simulator saved it after its write: the image, then erased.
    void ExpectFlashIsTheImage(const std::string& serial) const {
        const std::string dump = ReadFile(m_dir.Path() / "dumps" / (serial + ".bin"));
        const std::vector<std::uint8_t> image = ImageBytes(kRecords);
        // Both range checks below rely on this: with a shorter dump they would run past its end. A
        // failure here leaves only this helper, and the calling test goes on to its next record.
        ASSERT_GE(dump.size(), image.size()) << serial;
        // The dump is read as char, which may be signed, while the image holds unsigned bytes. The
        // image goes above 0x7F, first at 17 * 7 + 9 = 128, so without the cast equal bytes could
        // compare as different.
        EXPECT_TRUE(
            std::equal(image.begin(), image.end(), dump.begin(),
                       [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); }))
            << serial;
        // Bytes past the image must still be erased, which catches a write that ran beyond the
        // image's end.
        EXPECT_TRUE(std::all_of(dump.begin() + static_cast<std::ptrdiff_t>(image.size()),
                                dump.end(),
                                [](char c) { return static_cast<std::uint8_t>(c) == 0xFF; }))
            << serial;
    }

    CTempDir m_dir;
    std::string m_strImage;
    // Declared after m_dir and so destroyed before it, because the simulator's ports and dumps lie
    // in that directory.
    std::unique_ptr<simtest::CSimProcess> m_pSim;
};

TEST_F(StationLineTest, FourControllersTakeEightUnitsEachWrittenRegisteredAndConfirmed) {
    StartLine({});
    CToolRun run(m_dir, Args({"--units", "8"}));
    // At the limit this ends the test before Wait, which takes no limit, is called on a tool that
    // is still running.
    ASSERT_NE(run.WaitFor(kLimit), CToolRun::kStillRunning) << run.Out();
    EXPECT_EQ(run.Wait(), 0) << run.Err();
    const std::vector<CJsonValue> records = corvanel::test::RunRecords(m_dir);
    ASSERT_EQ(records.size(), 8u) << run.Out();
    std::set<std::string> serials;
    for (const CJsonValue& record : records) {
        const std::string serial = record.Find("port")->String("serial");
        SCOPED_TRACE(serial + ": " + record.String("result_text"));
        serials.insert(serial);
        EXPECT_EQ(record.String("unit"), "done");
        // The -1 is for a record without the field, which must not pass as zero re-writes.
        EXPECT_EQ(record.Integer("rewrites", -1), 0);
        EXPECT_EQ(record.String("version_confirmed"), "01.033");
        ExpectFlashIsTheImage(serial);
    }
    // A set drops duplicates, so this shows eight different units and not one unit recorded twice.
    EXPECT_EQ(serials.size(), 8u);
    // With no fault set, the whole story must match exactly. Progress events are not among the
    // steps, since UnitStories only checks that they rise.
    for (const auto& [unit, story] : UnitStories(Events(run.Out()))) {
        // Each unit comes in normal mode: told to enter update mode, later told to restart.
        EXPECT_EQ(story.steps,
                  (std::vector<std::string>{"appeared", "told", "started write", "phase write",
                                            "told", "started registration", "phase registration",
                                            "started read-back", "phase read-back", "result done",
                                            "removed"}))
            << "unit " << unit;
    }
}

TEST_F(StationLineTest, EightUnitsAPulledCableWrittenAgainAndAStoppingLoaderFailingAlone) {
    // The number before the slash picks the controller: 2 is bench-2, whose cable is pulled, and 3
    // is bench-3, whose loader stops every write.
    StartLine({"--fault", "2/data#5:hangup", "--fault", "3/start:stop"});
    CToolRun run(m_dir, Args({"--units", "8"}));
    ASSERT_NE(run.WaitFor(kLimit), CToolRun::kStillRunning) << run.Out();
    EXPECT_EQ(run.Wait(), 1) << run.Err();  // a unit failed
    const std::vector<CJsonValue> records = corvanel::test::RunRecords(m_dir);
    ASSERT_EQ(records.size(), 8u) << run.Out();
    std::set<std::string> serials;
    std::set<std::string> stations;
    std::map<std::string, int> rewritten;
    for (const CJsonValue& record : records) {
        const std::string location = record.String("location");
        const std::string serial = record.Find("port")->String("serial");
        SCOPED_TRACE(location + " " + serial);
        serials.insert(serial);
        stations.insert(record.String("station"));
        EXPECT_EQ(record.String("operation"), "station");
        // The recorded hash is that of the HEX text as written to the file, not of the bytes it
        // decodes to.
        EXPECT_EQ(record.Find("file")->String("sha256"), Sha256Of(Image(kRecords)));
        rewritten[location] += static_cast<int>(record.Integer("rewrites", -1));
        if (location == "bench-3") {
            EXPECT_EQ(record.String("unit"), "failed");
            // The first write and its one re-write both meet the stopping loader, so the unit
            // fails with a count of 1, not 0.
            EXPECT_EQ(record.Integer("rewrites", -1), 1);
            EXPECT_EQ(record.Find("write")->Integer("result"), 8);  // stopped by the loader
            // The unit never got as far as its registration; the key is still in the record, with
            // a null value.
            EXPECT_EQ(record.Find("register")->eKind, CJsonValue::EKind::Null);
            continue;
        }
        EXPECT_EQ(record.String("unit"), "done");
        EXPECT_EQ(record.String("version_written"), "01.033");
        EXPECT_EQ(record.String("version_confirmed"), "01.033");
        EXPECT_EQ(record.Find("register")->Integer("result", -1), 0);
        ExpectFlashIsTheImage(serial);
    }
    EXPECT_EQ(serials.size(), 8u);
    EXPECT_EQ(stations.size(), 1u);
    // These are sums over all units a place took, so bench-2's 1 means a single re-write among
    // them. The sum for bench-3 is not checked, as it grows by one with each unit there.
    EXPECT_EQ(rewritten["bench-1"], 0);
    EXPECT_EQ(rewritten["bench-2"], 1);  // the pulled cable: once
    EXPECT_EQ(rewritten["bench-4"], 0);
    const std::vector<CJsonValue> events = Events(run.Out());
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().String("event"), "summary");
    // How many of the eight units land on bench-3 is not fixed, so only the total of both results
    // is checked.
    EXPECT_EQ(events.back().Integer("done") + events.back().Integer("failed"), 8);
    for (const auto& [unit, story] : UnitStories(events)) {
        const std::vector<std::string>& steps = story.steps;
        ASSERT_FALSE(steps.empty());
        EXPECT_EQ(steps.front(), "appeared") << "unit " << unit;
        EXPECT_EQ(steps.back(), "removed") << "unit " << unit;
        // Order is enough here, because a re-written unit has extra events between these steps
        // that an exact comparison would refuse.
        EXPECT_TRUE(TellsInOrder(steps, {"appeared", "told", "started write", "result failed"}) ||
                    TellsInOrder(steps, {"appeared", "told", "started write", "phase write",
                                         "started registration", "phase registration",
                                         "started read-back", "phase read-back", "result done"}))
            << "unit " << unit << ": " << ::testing::PrintToString(steps);
    }
}

TEST_F(StationLineTest, SkipCurrentLeavesUnitsAtTheVersionAloneAndUpdatesTheOthers) {
    // Units at bench-1 already report the image's version, while those at the other three places
    // report 01.032.
    StartLine({"--fw-version", "1/01.033"});
    CToolRun run(m_dir, Args({"--units", "8", "--skip-current"}));
    ASSERT_NE(run.WaitFor(kLimit), CToolRun::kStillRunning) << run.Out();
    EXPECT_EQ(run.Wait(), 0) << run.Err();
    const std::vector<CJsonValue> records = corvanel::test::RunRecords(m_dir);
    ASSERT_EQ(records.size(), 8u) << run.Out();
    for (const CJsonValue& record : records) {
        const std::string serial = record.Find("port")->String("serial");
        SCOPED_TRACE(serial + ": " + record.String("result_text"));
        if (record.String("location") == "bench-1") {
            EXPECT_EQ(record.String("unit"), "current");
            EXPECT_EQ(record.String("version_read"), "01.033");
            EXPECT_EQ(record.Find("write")->eKind, CJsonValue::EKind::Null);
            // Dumps are saved after a write under the unit's serial number, so a missing file
            // shows that this unit was not written.
            EXPECT_FALSE(std::filesystem::exists(m_dir.Path() / "dumps" / (serial + ".bin")));
        } else {
            EXPECT_EQ(record.String("unit"), "done");
            EXPECT_EQ(record.String("version_read"), "01.032");
            EXPECT_EQ(record.String("version_confirmed"), "01.033");
            ExpectFlashIsTheImage(serial);
        }
    }
}

TEST_F(StationLineTest, AStopRequestEndsTheRunningWritesRecordsThemAndSummarises) {
    StartLine({"--fault", "data:delay=30ms"});  // slow replies: the writes are still running
    CToolRun run(m_dir, Args({}));
    const auto limit = std::chrono::steady_clock::now() + kLimit;
    // Each pass parses the whole output again, and the set ignores places already seen. Events
    // takes only lines ended by a newline, so a line the tool is still printing waits for the next
    // pass.
    for (std::set<std::string> writing; writing.size() < 4;) {
        ASSERT_LT(std::chrono::steady_clock::now(), limit) << run.Out();
        std::this_thread::sleep_for(20ms);
        for (const CJsonValue& event : Events(run.Out())) {
            // Ten percent shows that data is moving, so the stop request hits all four units in
            // the middle of a write.
            if (event.String("event") == "progress" && event.Integer("percent") >= 10) {
                writing.insert(event.String("location"));
            }
        }
    }
    run.Signal(SIGINT);
    // The run had no --units, so it ends only through the signal. The exit code for a stopped run
    // is the same 12 that each record's write result carries below.
    EXPECT_EQ(run.WaitFor(kLimit), 12) << run.Err();
    const std::vector<CJsonValue> records = corvanel::test::RunRecords(m_dir);
    ASSERT_EQ(records.size(), 4u);
    for (const CJsonValue& record : records) {
        EXPECT_EQ(record.String("unit"), "stopped");
        EXPECT_EQ(record.Find("write")->Integer("result"), 12);
    }
    const std::vector<CJsonValue> events = Events(run.Out());
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().String("event"), "summary");
    EXPECT_EQ(events.back().Integer("stopped"), 4);
    EXPECT_TRUE(events.back().Find("stop_requested")->bValue);
}

}  // namespace
