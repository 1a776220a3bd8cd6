// The station's bookkeeping against ports and phases the test plays: which phase each unit is
// given when, what a pulled cable, a failed write, a registration's reset, a stop request and
// --units make of it, and what the display and the record learn.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/Station.h"
#include "serial/PortWatch.h"
#include "tests/support/FakePortCatalogue.h"

namespace {

using namespace std::chrono_literals;
using Clock = CStation::Clock;

/// The phases the station asks for, as "write@1-1", "registration@1-2", "version@1-3".
class CFakeWork : public IStationWork {
  public:
    void StartWrite(const CStationUnit& unit) override { Add("write", unit); }
    void StartRegistration(const CStationUnit& unit) override { Add("registration", unit); }
    void StartVersionRead(const CStationUnit& unit) override { Add("version", unit); }
    std::vector<std::string> calls;

  private:
    void Add(const char* what, const CStationUnit& unit) {
        calls.push_back(std::string(what) + "@" + unit.strLocation);
    }
};

/// The notices, as "result 1-1 done" and the like.
class CFakeListener : public IStationListener {
  public:
    void OnNotice(const CStationNoticeInfo& notice) override {
        const char* kinds[] = {"appeared", "told",   "started", "progress",
                               "phase",    "result", "removed"};
        std::string text =
            std::string(kinds[static_cast<int>(notice.eKind)]) + " " + notice.unit.strLocation;
        if (notice.eKind == EStationNotice::Result) {
            text += std::string(" ") + ResultName(notice.unit.eResult);
        }
        if (notice.eKind == EStationNotice::Started || notice.eKind == EStationNotice::PhaseDone) {
            text += std::string(" ") + notice.pszPhase;
        }
        notices.push_back(text);
    }
    bool Has(const std::string& text) const {
        return std::find(notices.begin(), notices.end(), text) != notices.end();
    }
    std::vector<std::string> notices;
};

CPortInfo Port(const std::string& product, const std::string& location,
               const std::string& serial = "") {
    CPortInfo port;
    port.nCom = product == "0001" ? 3 : 4;
    port.strDevice = "/dev/ttyACM-" + product + "-" + location;
    port.strVendorId = "1209";
    port.strProductId = product;
    port.strSerial = serial;
    port.strInterface = "00";
    port.strLocation = location;
    return port;
}
CPortInfo Update(const std::string& location, const std::string& serial = "") {
    return Port("0001", location, serial);
}
CPortInfo Normal(const std::string& location, const std::string& serial = "") {
    return Port("0002", location, serial);
}

CStationWrite Written() {
    CStationWrite write;
    write.bWritten = true;
    write.strResultText = "正常に終了しました。";
    write.record.strOperation = "write";
    return write;
}
CStationWrite WriteFailed(bool portGone) {
    CStationWrite write;
    write.bPortGone = portGone;
    write.strResultText = portGone ? "ERR : データ受信エラー" : "ERR : 書き込みプロセス停止";
    write.record.strOperation = "write";
    return write;
}
CStationRegistration Registered() {
    CStationRegistration run;
    run.eResult = ERegistrationResult::Registered;
    run.strVersionRead = "01.032";
    return run;
}

class StationTest : public ::testing::Test {
  protected:
    StationTest() { Configure(0, false, false); }
    /// A fresh station with --units, --skip-current and --no-register as given.
    void Configure(int units, bool skipCurrent, bool noRegister) {
        CStationConfig config;
        config.updateId = {"1209", "0001"};
        config.normalId = {"1209", "0002"};
        config.nUnits = units;
        config.bSkipCurrent = skipCurrent;
        config.bNoRegister = noRegister;
        m_pStation = std::make_unique<CStation>(config, m_work, m_seen);
    }
    CStation& Station() { return *m_pStation; }
    const CStationUnit& Unit(const std::string& location) const {
        for (const auto& unit : m_pStation->Units()) {
            if (unit->strLocation == location) {
                return *unit;
            }
        }
        ADD_FAILURE() << "no unit at " << location;
        return *m_pStation->Units().front();
    }
    /// A unit from its update-mode port to its read-back, its restart included; `reset`: its
    /// registration's reset took its port away, and the port is not back yet.
    void RunToReadBack(const std::string& location, bool reset) {
        Station().OnPortAppeared(Update(location), m_now);
        Station().OnWriteEnded(location, Written(), m_now);
        Station().OnPortVanished(Update(location), m_now);
        Station().OnPortAppeared(Normal(location), m_now);
        if (reset) {
            Station().OnPortVanished(Normal(location), m_now);
        }
        Station().OnRegistrationEnded(location, Registered(), m_now);
    }

    CFakeWork m_work;
    CFakeListener m_seen;
    std::unique_ptr<CStation> m_pStation;
    Clock::time_point m_now = Clock::now();
};

TEST_F(StationTest, AUnitGoesFromItsWriteThroughItsRestartToItsConfirmedVersion) {
    Station().OnPortAppeared(Update("1-1", "SN1"), m_now);
    EXPECT_EQ(m_work.calls, std::vector<std::string>{"write@1-1"});
    Station().OnProgress("1-1", 40);
    EXPECT_EQ(Unit("1-1").nPercent, 40);
    Station().OnWriteEnded("1-1", Written(), m_now);
    EXPECT_EQ(Unit("1-1").eState, EUnitState::RestartWait);
    // The restart: the update-mode port goes, the normal-mode one comes at the same place.
    Station().OnPortVanished(Update("1-1", "SN1"), m_now);
    EXPECT_FALSE(Unit("1-1").bRemoved);
    Station().OnPortAppeared(Normal("1-1", "SN1"), m_now);
    EXPECT_EQ(m_work.calls.back(), "registration@1-1");
    // The registration's reset: its port goes and comes back before the read-back.
    Station().OnPortVanished(Normal("1-1", "SN1"), m_now);
    Station().OnRegistrationEnded("1-1", Registered(), m_now);
    EXPECT_EQ(Unit("1-1").eState, EUnitState::Confirming);
    EXPECT_EQ(m_work.calls.back(), "registration@1-1");
    Station().OnPortAppeared(Normal("1-1", "SN1"), m_now);
    EXPECT_EQ(m_work.calls.back(), "version@1-1");
    Station().OnVersionRead("1-1", {true, "01.033"}, m_now + 40s);
    EXPECT_EQ(Unit("1-1").eResult, EUnitResult::Done);
    EXPECT_EQ(Unit("1-1").strVersionConfirmed, "01.033");
    EXPECT_FALSE(Station().IsOver());  // no --units: the station goes on
    Station().OnPortVanished(Normal("1-1", "SN1"), m_now);
    EXPECT_TRUE(Unit("1-1").bRemoved);
    EXPECT_TRUE(m_seen.Has("result 1-1 done"));
    EXPECT_EQ(m_seen.notices.back(), "removed 1-1");
    EXPECT_EQ(Station().Summary().nDone, 1);
    EXPECT_EQ(Station().Summary().nMeanMs, 40000);
}

// A pulled cable: the port the watch still lists may be the one that went, so the re-write
// waits for it to come back; it is written once more, and a second failure fails the unit.
TEST_F(StationTest, APulledCableIsWrittenOnceMoreWhenTheUnitIsBackThenFails) {
    Station().OnPortAppeared(Update("1-1"), m_now);
    Station().OnWriteEnded("1-1", WriteFailed(true), m_now);
    EXPECT_EQ(Unit("1-1").eState, EUnitState::RewriteWait);
    EXPECT_EQ(m_work.calls.size(), 1u);
    Station().OnPortVanished(Update("1-1"), m_now);
    EXPECT_FALSE(Unit("1-1").bRemoved);
    Station().OnPortAppeared(Update("1-1"), m_now);
    EXPECT_EQ(m_work.calls, (std::vector<std::string>{"write@1-1", "write@1-1"}));
    EXPECT_EQ(Unit("1-1").nRewrites, 1);
    Station().OnWriteEnded("1-1", WriteFailed(true), m_now);
    EXPECT_EQ(Unit("1-1").eResult, EUnitResult::Failed);
    EXPECT_EQ(m_work.calls.size(), 2u);
}

// A port away for less than the watch's interval is never seen to go: listed a second after
// the write saw it gone, it is back.
TEST_F(StationTest, APulledCableTheWatchNeverSawGoIsWrittenOnceItStaysListed) {
    Station().OnPortAppeared(Update("1-1"), m_now);
    Station().OnWriteEnded("1-1", WriteFailed(true), m_now);
    Station().OnTick(m_now + 900ms);
    EXPECT_EQ(m_work.calls.size(), 1u);
    Station().OnTick(m_now + 1s);
    EXPECT_EQ(m_work.calls.size(), 2u);
    EXPECT_EQ(Unit("1-1").nRewrites, 1);
}

// A port that was back before the write's end was reported is taken at once.
TEST_F(StationTest, APulledCableBackBeforeTheWriteEndedIsWrittenAtOnce) {
    Station().OnPortAppeared(Update("1-1"), m_now);
    Station().OnPortVanished(Update("1-1"), m_now);
    Station().OnPortAppeared(Update("1-1"), m_now);
    Station().OnWriteEnded("1-1", WriteFailed(true), m_now);
    EXPECT_EQ(m_work.calls.size(), 2u);
    Station().OnWriteEnded("1-1", Written(), m_now);
    EXPECT_EQ(Unit("1-1").eState, EUnitState::RestartWait);
    EXPECT_EQ(Unit("1-1").nRewrites, 1);
}

TEST_F(StationTest, AFailedWriteIsWrittenAgainAtOnceAndAFailingUnitLeavesTheOthersAlone) {
    Station().OnPortAppeared(Update("1-1"), m_now);
    Station().OnPortAppeared(Update("1-2"), m_now);
    Station().OnWriteEnded("1-1", WriteFailed(false), m_now);
    EXPECT_EQ(m_work.calls.back(), "write@1-1");
    Station().OnWriteEnded("1-1", WriteFailed(false), m_now);
    EXPECT_EQ(Unit("1-1").eResult, EUnitResult::Failed);
    EXPECT_EQ(Unit("1-2").eState, EUnitState::Writing);
    Station().OnWriteEnded("1-2", Written(), m_now);
    EXPECT_EQ(Unit("1-2").eState, EUnitState::RestartWait);
    EXPECT_EQ(Unit("1-2").nRewrites, 0);
    EXPECT_EQ(Station().Summary().nFailed, 1);
}

TEST_F(StationTest, AUnitInNormalModeIsToldToEnterUpdateMode) {
    Station().OnPortAppeared(Normal("1-1"), m_now);
    EXPECT_TRUE(m_work.calls.empty());
    EXPECT_EQ(Unit("1-1").eState, EUnitState::ToUpdateMode);
    EXPECT_TRUE(m_seen.Has("told 1-1"));
    Station().OnPortVanished(Normal("1-1"), m_now);
    Station().OnPortAppeared(Update("1-1"), m_now);
    EXPECT_EQ(m_work.calls, std::vector<std::string>{"write@1-1"});
}

TEST_F(StationTest, PortsOfOtherDevicesOrWithoutALocationAreNotFollowed) {
    CPortInfo other = Update("1-1");
    other.strProductId = "6001";
    Station().OnPortAppeared(other, m_now);
    CPortInfo nowhere = Update("");
    Station().OnPortAppeared(nowhere, m_now);
    EXPECT_TRUE(Station().Units().empty());
    EXPECT_TRUE(m_work.calls.empty());
}

TEST_F(StationTest, AStopRequestStopsWhatWaitsAndEndsOnceNoPhaseRuns) {
    Station().OnPortAppeared(Update("1-1"), m_now);
    Station().OnPortAppeared(Update("1-2"), m_now);
    Station().OnWriteEnded("1-2", Written(), m_now);
    Station().RequestStop(m_now);
    EXPECT_EQ(Unit("1-2").eResult, EUnitResult::Stopped);  // written, never registered
    EXPECT_FALSE(Station().IsOver());                      // 1-1's write still runs
    CStationWrite stopped = WriteFailed(false);
    stopped.bStopped = true;
    Station().OnWriteEnded("1-1", stopped, m_now);
    EXPECT_EQ(Unit("1-1").eResult, EUnitResult::Stopped);
    EXPECT_EQ(Unit("1-1").nRewrites, 0);
    EXPECT_TRUE(Station().IsOver());
    Station().OnPortAppeared(Update("1-3"), m_now);  // nothing new once stopping
    EXPECT_EQ(m_work.calls.size(), 2u);
    EXPECT_EQ(Station().Summary().nStopped, 2);
}

TEST_F(StationTest, ARegisteredUnitThatDoesNotComeBackFailsAfterTheWait) {
    RunToReadBack("1-1", true);
    EXPECT_EQ(m_work.calls.back(), "registration@1-1");
    Station().OnTick(m_now + 29s);
    EXPECT_EQ(Unit("1-1").eState, EUnitState::Confirming);
    Station().OnTick(m_now + 30s);
    EXPECT_EQ(Unit("1-1").eResult, EUnitResult::Failed);
    EXPECT_TRUE(Unit("1-1").bRemoved);  // gone already: the place is free
}

TEST_F(StationTest, AReadBackWithoutAnAnswerIsAskedAgainUntilTheWaitEnds) {
    RunToReadBack("1-1", false);
    EXPECT_EQ(m_work.calls.back(), "version@1-1");  // the port had stayed listed
    Station().OnVersionRead("1-1", {false, ""}, m_now);
    Station().OnTick(m_now + 500ms);
    EXPECT_EQ(std::count(m_work.calls.begin(), m_work.calls.end(), "version@1-1"), 1);
    Station().OnTick(m_now + 1s);
    EXPECT_EQ(std::count(m_work.calls.begin(), m_work.calls.end(), "version@1-1"), 2);
    Station().OnVersionRead("1-1", {true, "01.032"}, m_now + 2s);
    EXPECT_EQ(Unit("1-1").eResult, EUnitResult::Failed);
    EXPECT_EQ(Unit("1-1").strVersionConfirmed, "01.032");
}

TEST_F(StationTest, AUnitIsNotRemovedByItsOwnResetAfterANotConfirmedRegistration) {
    Station().OnPortAppeared(Update("1-1"), m_now);
    Station().OnWriteEnded("1-1", Written(), m_now);
    Station().OnPortAppeared(Normal("1-1"), m_now);
    CStationRegistration run = Registered();
    run.eResult = ERegistrationResult::NotConfirmed;
    Station().OnRegistrationEnded("1-1", run, m_now);
    Station().OnPortVanished(Normal("1-1"), m_now);
    Station().OnPortAppeared(Normal("1-1"), m_now);
    EXPECT_EQ(Station().Units().size(), 1u);
    EXPECT_EQ(Unit("1-1").nNumber, 1);
    Station().OnVersionRead("1-1", {true, "01.033"}, m_now);
    EXPECT_EQ(Unit("1-1").eResult, EUnitResult::Failed);  // its registration said no
}

TEST_F(StationTest, WithSkipCurrentAUnitAtTheVersionIsLeftAloneAndAnOlderOneIsTold) {
    Configure(0, true, false);
    Station().OnPortAppeared(Normal("1-1"), m_now);
    Station().OnPortAppeared(Normal("1-2"), m_now);
    EXPECT_EQ(m_work.calls, (std::vector<std::string>{"version@1-1", "version@1-2"}));
    Station().OnVersionRead("1-1", {true, "01.033"}, m_now);
    Station().OnVersionRead("1-2", {true, "01.032"}, m_now);
    EXPECT_EQ(Unit("1-1").eResult, EUnitResult::Current);
    EXPECT_EQ(Unit("1-2").eState, EUnitState::ToUpdateMode);
    EXPECT_EQ(Unit("1-2").strVersionRead, "01.032");
    EXPECT_EQ(m_work.calls.size(), 2u);  // nothing written to the current one
    EXPECT_EQ(Station().Summary().nCurrent, 1);
    // Its own reset or restart does not make it a new unit: only its unplugging frees the place.
    Station().OnPortVanished(Normal("1-1"), m_now);
    Station().OnPortAppeared(Update("1-1"), m_now);
    EXPECT_EQ(Unit("1-1").nNumber, 3);  // the place was free: a new unit
}

TEST_F(StationTest, WithUnitsTheStationTurnsAwayLaterUnitsAndEndsWhenItsOwnAreUnplugged) {
    Configure(2, false, true);
    Station().OnPortAppeared(Update("1-1"), m_now);
    Station().OnPortAppeared(Update("1-2"), m_now);
    Station().OnPortAppeared(Update("1-3"), m_now);
    EXPECT_EQ(Unit("1-3").eState, EUnitState::Closing);
    EXPECT_EQ(m_work.calls.size(), 2u);
    Station().OnWriteEnded("1-1", Written(), m_now);  // --no-register: done once written
    Station().OnWriteEnded("1-2", Written(), m_now);
    EXPECT_EQ(Unit("1-1").eResult, EUnitResult::Done);
    EXPECT_FALSE(Station().IsOver());  // still plugged in
    Station().OnPortVanished(Update("1-1"), m_now);
    Station().OnPortVanished(Update("1-2"), m_now);
    EXPECT_TRUE(Station().IsOver());  // the turned-away one does not hold it up
    EXPECT_EQ(Station().Summary().nDone, 2);
}

TEST_F(StationTest, ANewUnitAtAFreedLocationTakesItsLine) {
    Configure(0, false, true);
    Station().OnPortAppeared(Update("1-1", "SN1"), m_now);
    Station().OnWriteEnded("1-1", Written(), m_now);
    Station().OnPortVanished(Update("1-1", "SN1"), m_now);
    Station().OnPortAppeared(Update("1-1", "SN2"), m_now);
    ASSERT_EQ(Station().Units().size(), 1u);
    EXPECT_EQ(Unit("1-1").strSerial, "SN2");
    EXPECT_EQ(Unit("1-1").nNumber, 2);
    EXPECT_EQ(Unit("1-1").eState, EUnitState::Writing);
}

// The station fed by the port watch as the tool feeds it, over a catalogue the test sets: a
// unit's two modes are told apart by identity and followed by location, and a port of
// another device at the same place is no unit.
TEST_F(StationTest, FedByThePortWatchItFollowsAUnitThroughItsRestart) {
    Configure(0, false, false);
    CFakePortCatalogue catalogue;
    CPortWatch watch(catalogue);
    watch.SetListener([this](const CPortEvent& event) {
        if (event.eKind == CPortEvent::EKind::Appeared) {
            Station().OnPortAppeared(event.port, m_now);
        } else {
            Station().OnPortVanished(event.port, m_now);
        }
    });
    CPortInfo other = Update("1-2");
    other.strVendorId = "0403";
    catalogue.Set({Update("1-1", "SN1"), other});
    watch.Poll();
    EXPECT_EQ(m_work.calls, std::vector<std::string>{"write@1-1"});
    Station().OnWriteEnded("1-1", Written(), m_now);
    catalogue.Set({other});
    watch.Poll();
    catalogue.Set({Normal("1-1", "SN1"), other});
    watch.Poll();
    EXPECT_EQ(m_work.calls.back(), "registration@1-1");
    EXPECT_EQ(Station().Units().size(), 1u);
    EXPECT_EQ(Unit("1-1").port.strProductId, "0002");
}

}  // namespace
