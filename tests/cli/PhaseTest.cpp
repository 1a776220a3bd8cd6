// The phases of a write and a registration as a caller other than the tool's own commands uses
// them: on a port chosen beforehand, reporting to an observer of its own, sharing one stop
// request, and leaving the record to the caller. Against the simulator in this process.
#include <signal.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "cli/LinkTrace.h"
#include "cli/PhaseObserver.h"
#include "cli/RegisterPhase.h"
#include "cli/StopSignals.h"
#include "cli/WritePhase.h"
#include "sim/Simulator.h"
#include "tests/cli/ToolRun.h"
#include "tests/sim/TestSim.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TestSupport.h"

namespace {

using corvanel::test::CScopedEnv;
using corvanel::test::CTempDir;
using corvanel::test::SmallImage;

/// Keeps what a phase reports, as a display of one unit would.
class CRecordingObserver : public IPhaseObserver {
  public:
    void OnLog(const std::string& text) override { m_strLog += text; }
    void OnProgress(int percent) override { m_progress.push_back(percent); }
    void OnProgressEnd() override { ++m_nProgressEnds; }
    void OnNote(const std::string& line) override { m_notes.push_back(line); }

    std::string m_strLog;
    std::vector<int> m_progress;
    // A count rather than a flag, so that a second end of the same progress display would show up
    // as 2.
    int m_nProgressEnds = 0;
    std::vector<std::string> m_notes;
};

// Appends the pieces with no separator, just as OnLog does, so a phase's logTexts can be compared
// with what the observer heard: the text and its order must match, while the division into pieces
// is not compared.
std::string Joined(const std::vector<std::string>& texts) {
    std::string all;
    for (const std::string& text : texts) {
        all += text;
    }
    return all;
}

class PhaseTest : public ::testing::Test {
  protected:
    // Starts a simulator with its ports under m_dir and no registry (the nullptr), so m_port names
    // the link's path in both of its text fields instead of relying on a COM number.
    void StartSim(ESimMode mode) {
        m_pSim = corvanel::test::StartTestSim({mode, "ideal", {}, m_dir.Path() / "ports", nullptr});
        ASSERT_NE(m_pSim, nullptr);
        const std::string device = m_pSim->PortLink(mode).string();
        m_port = {device, 0, device};
    }

    /// The stop request of the process, made first, as a command makes it.
    void Stop() { ASSERT_EQ(raise(SIGINT), 0); }

    // Declared first because the members below build their paths from it. Members are destroyed in
    // reverse order, so the folder also outlives the simulator whose ports lie in it.
    CTempDir m_dir;
    // Where a record would go: a phase must leave it to its caller.
    CScopedEnv m_state{"XDG_STATE_HOME", (m_dir.Path() / "state").string()};
    CScopedEnv m_config{"XDG_CONFIG_HOME", (m_dir.Path() / "config").string()};
    // Shared: m_signals holds its address and each CWritePhase is given it too, so it has to be
    // declared before m_signals.
    std::atomic<int> m_writing{1};
    CStopSignals m_signals{&m_writing};
    CRecordingObserver m_observer;
    // Passed to both kinds of phase. The name in it begins the notes, as in "corvanel test: cannot
    // open ...".
    const CPhaseContext m_context{"corvanel test", m_observer, m_signals};
    std::unique_ptr<CSimulator> m_pSim;
    CChosenPort m_port;
};

TEST_F(PhaseTest, WriteReportsToItsObserverAndLeavesTheRecordToTheCaller) {
    StartSim(ESimMode::Update);
    const std::string image = m_dir.Write("image.hex", SmallImage()).string();
    // Capture starts before the phase is built, so output from its constructor, PrepareImage or
    // Run would all be caught. Both streams must stay empty, since the observer is the only way
    // out.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    CWritePhase write(m_context, m_writing, {image, false, nullptr});
    ASSERT_TRUE(write.PrepareImage());
    // Bound by reference, unlike the registration's outcome below; `write` stays in scope for as
    // long as it is read.
    const CWriteOutcome& outcome = write.Run(m_port);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    EXPECT_EQ(outcome.nExitStatus, 0);
    EXPECT_EQ(outcome.eRunEnd, ERunEnd::Finished);
    EXPECT_EQ(m_observer.m_strLog, Joined(outcome.logTexts));
    EXPECT_NE(m_observer.m_strLog.find("正常に終了しました。"), std::string::npos)
        << m_observer.m_strLog;
    ASSERT_FALSE(m_observer.m_progress.empty());
    // Repeated values are allowed, steps back are not: 0, 40, 40, 100 would pass and 0, 50, 40,
    // 100 would fail.
    EXPECT_TRUE(std::is_sorted(m_observer.m_progress.begin(), m_observer.m_progress.end()));
    EXPECT_EQ(m_observer.m_progress.back(), 100);
    EXPECT_EQ(m_observer.m_nProgressEnds, 1);
    EXPECT_TRUE(outcome.notes.empty());
    EXPECT_TRUE(m_observer.m_notes.empty());  // the report is the caller's to give

    // The record is filled in and handed over, yet the state folder must not even have been
    // created.
    ASSERT_TRUE(outcome.bRecord);
    EXPECT_EQ(outcome.record.strOperation, "write");
    EXPECT_EQ(outcome.record.strFilePath, image);
    EXPECT_EQ(outcome.record.nResult, 0);
    EXPECT_FALSE(std::filesystem::exists(m_dir.Path() / "state"));
    // Both addresses are included, so this reads four bytes: the start of the image as it arrived
    // in flash.
    EXPECT_EQ(m_pSim->ReadFlash(0xFFF80000u, 0xFFF80003u), (std::vector<std::uint8_t>{0, 1, 2, 3}));
}

TEST_F(PhaseTest, FailedWriteExplainsItselfInTheOutcomeNotes) {
    CWritePhase write(m_context, m_writing,
                      {m_dir.Write("image.hex", SmallImage()).string(), false, nullptr});
    ASSERT_TRUE(write.PrepareImage());
    // No simulator runs in this test, and nothing creates this path, so the failure comes from
    // opening the port and not from the image.
    const std::string missing = (m_dir.Path() / "no-such-port").string();
    const CWriteOutcome& outcome = write.Run({missing, 0, missing});
    EXPECT_EQ(outcome.nExitStatus, 20);
    ASSERT_EQ(outcome.notes.size(), 1u);
    // rfind with position 0 matches only at the very start; whatever the note says after the path
    // is left open.
    EXPECT_EQ(outcome.notes[0].rfind("corvanel test: cannot open " + missing, 0), 0u)
        << outcome.notes[0];
    EXPECT_EQ(m_observer.m_strLog, Joined(outcome.logTexts));
    // Run has only stored the note. Had it reported the note as well, the observer would now hold
    // two against the outcome's one.
    ReportNotes(outcome.notes, m_observer);
    EXPECT_EQ(m_observer.m_notes, outcome.notes);
}

TEST_F(PhaseTest, RegisterReportsToItsObserver) {
    StartSim(ESimMode::Normal);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const CRegisterOutcome outcome = RunRegisterPhase(m_context, m_port);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    EXPECT_EQ(outcome.eResult, ERegistrationResult::Registered);
    EXPECT_EQ(outcome.nExitStatus, 0);
    // The outcome keeps both versions: 01.032 as read from the controller and 01.033 as written,
    // which the simulator must then report as its own.
    EXPECT_EQ(outcome.strVersionRead, "01.032");
    EXPECT_EQ(m_observer.m_strLog, Joined(outcome.logTexts));
    EXPECT_NE(m_observer.m_strLog.find("コントローラをリセットしました。\r\n"), std::string::npos)
        << m_observer.m_strLog;
    EXPECT_EQ(outcome.record.strOperation, "register");
    EXPECT_EQ(outcome.record.strVersionWritten, "01.033");
    EXPECT_FALSE(std::filesystem::exists(m_dir.Path() / "state"));
    EXPECT_EQ(m_pSim->Version(), "01.033");
}

// One stop request for the whole process: taken before the phases, it stops each of them
// before it touches its port.
TEST_F(PhaseTest, OneStopRequestStopsEveryPhaseBeforeItsPort) {
    StartSim(ESimMode::Update);
    // raise returns only after the handler has run, so the request is already in place when the
    // first phase is built.
    Stop();
    CWritePhase write(m_context, m_writing,
                      {m_dir.Write("image.hex", SmallImage()).string(), false, nullptr});
    // Preparing the image still succeeds after a stop request; it is Run that heeds it.
    ASSERT_TRUE(write.PrepareImage());
    const CWriteOutcome& written = write.Run(m_port);
    EXPECT_EQ(written.nExitStatus, 12);
    EXPECT_EQ(written.eRunEnd, ERunEnd::NotRun);
    EXPECT_EQ(Joined(written.logTexts), "キャンセルしました。\r\n【書込時間 : 0分0秒】\r\n");
    EXPECT_TRUE(m_observer.m_progress.empty());
    // A cancelled write still yields a record, with the exit status 12 as its result and no frames
    // sent.
    ASSERT_TRUE(written.bRecord);
    EXPECT_EQ(written.record.nResult, 12);
    EXPECT_EQ(written.record.nFramesSent, 0u);
    EXPECT_EQ(corvanel::test::CountTrace(*m_pSim, "start#"), 0);

    // The first phase has not used up the request: the second finds it through the same context,
    // with no new signal.
    const CRegisterOutcome registered = RunRegisterPhase(m_context, m_port);
    EXPECT_EQ(registered.eResult, ERegistrationResult::Cancelled);
    EXPECT_EQ(registered.nExitStatus, 12);
}

}  // namespace
