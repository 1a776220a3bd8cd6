// The steps an update is made of, as a caller that follows many controllers at once uses them:
// following one controller across its mode switch against a catalogue the test steps through,
// the re-write decision, and the read-back of the version over a scripted link.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <future>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "cli/ControllerFollow.h"
#include "cli/RewriteDecision.h"
#include "cli/VersionReadBack.h"
#include "serial/NormalModeLink.h"
#include "tests/support/FakePortCatalogue.h"

namespace {

using namespace std::chrono_literals;
using Clock = CPortWatch::Clock;

/// A port without USB identity or location, as a pseudo-terminal's manual entry.
CPortInfo Pty(int com, const std::string& description = "Stage Controller Usb Cdc Port") {
    CPortInfo port;
    port.nCom = com;
    port.strDevice = "/dev/pts/" + std::to_string(com);
    port.strDescription = description;
    port.bManual = true;
    return port;
}

struct CFollowCase {
    const char* name;
    std::vector<CPortInfo> before;  ///< the listing at the mark; its first port is the one written
    std::vector<std::vector<CPortInfo>> steps;  ///< listings that follow, one poll each
    EFollow eExpected;
    int nCom;  ///< the normal-mode port found
    friend void PrintTo(const CFollowCase& c, std::ostream* os) { *os << c.name; }
};

class FollowTest : public ::testing::TestWithParam<CFollowCase> {};

TEST_P(FollowTest, WaitForModeSwitch) {
    const CFollowCase& c = GetParam();
    CFakePortCatalogue catalogue;
    catalogue.Set(c.before);
    CPortWatch watch(catalogue);
    watch.Poll();
    const CControllerMark mark = MarkController(watch.Ports(), ChosenPortOf(c.before[0]), "");
    ASSERT_TRUE(mark.bListed);
    // A found port is found at once; a time-out is the case's own point.
    const auto deadline = Clock::now() + (c.eExpected == EFollow::TimedOut ? 300ms : 10s);
    CPortInfo found;
    std::vector<CPortInfo> candidates;
    auto waiting = std::async(std::launch::async, [&] {
        return WaitForModeSwitch(watch, mark, deadline, {}, found, &candidates);
    });
    for (const std::vector<CPortInfo>& step : c.steps) {
        std::this_thread::sleep_for(20ms);  // the wait's own first poll goes first
        catalogue.Set(step);
        watch.Poll();
    }
    EXPECT_EQ(waiting.get(), c.eExpected);
    if (c.eExpected == EFollow::Found) {
        EXPECT_EQ(found.nCom, c.nCom);
    }
    if (c.eExpected == EFollow::Ambiguous) {
        EXPECT_EQ(candidates.size(), 2u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FollowTest,
    ::testing::Values(
        // Another controller switches first; only the port at the written one's location counts.
        CFollowCase{"TheSameLocation",
                    {ControllerPort(3, "0001", "1-1.2"), ControllerPort(5, "0001", "1-1.4")},
                    {{ControllerPort(3, "0001", "1-1.2"), ControllerPort(6, "0002", "1-1.4")},
                     {ControllerPort(6, "0002", "1-1.4")},
                     {ControllerPort(6, "0002", "1-1.4"), ControllerPort(4, "0002", "1-1.2")}},
                    EFollow::Found,
                    4},
        CFollowCase{"NoLocationTheNewPortWithTheDescription",
                    {Pty(7), Pty(8, "Virtual port")},
                    {{Pty(8, "Virtual port")},
                     {Pty(8, "Virtual port"), Pty(10, "Virtual port")},
                     {Pty(8, "Virtual port"), Pty(10, "Virtual port"), Pty(9)}},
                    EFollow::Found,
                    9},
        CFollowCase{
            "NoLocationTwoNewPorts", {Pty(7)}, {{}, {Pty(9), Pty(10)}}, EFollow::Ambiguous, 0},
        CFollowCase{"NeverGoes", {ControllerPort(3, "0001", "1-1.2")}, {}, EFollow::TimedOut, 0},
        CFollowCase{"GoesButNeverComes",
                    {ControllerPort(3, "0001", "1-1.2")},
                    {{}, {ControllerPort(6, "0002", "1-1.4")}},
                    EFollow::TimedOut,
                    0}),
    [](const ::testing::TestParamInfo<CFollowCase>& param) {
        return std::string(param.param.name);
    });

TEST(FollowTest, AStopRequestEndsTheWait) {
    CFakePortCatalogue catalogue;
    catalogue.Set({ControllerPort(3, "0001", "1-1.2")});
    CPortWatch watch(catalogue);
    watch.Poll();
    const CControllerMark mark = MarkController(watch.Ports(), {"COM3", 3, ""}, "");
    CPortInfo found;
    EXPECT_EQ(WaitForModeSwitch(
                  watch, mark, Clock::now() + 10s, [] { return true; }, found),
              EFollow::Cancelled);
}

// After a pulled cable only the same controller in update mode counts: its normal-mode port at
// the same place, or another controller's update-mode port, does not.
TEST(FollowTest, UpdateModeReturnWantsTheSameIdentityAtTheSameLocation) {
    CFakePortCatalogue catalogue;
    catalogue.Set({ControllerPort(3, "0001", "1-1.2")});
    CPortWatch watch(catalogue);
    watch.Poll();
    const CControllerMark mark = MarkController(watch.Ports(), {"COM3", 3, ""}, "");
    catalogue.Set({ControllerPort(4, "0002", "1-1.2"), ControllerPort(5, "0001", "1-1.4")});
    CPortInfo back;
    EXPECT_EQ(WaitForUpdateModeReturn(watch, mark, Clock::now() + 300ms, {}, back),
              EFollow::TimedOut);
    // Back under another device name: the same controller all the same.
    CPortInfo again = ControllerPort(3, "0001", "1-1.2");
    again.strDevice = "/dev/ttyACM9";
    catalogue.Set({again});
    EXPECT_EQ(WaitForUpdateModeReturn(watch, mark, Clock::now() + 10s, {}, back), EFollow::Found);
    EXPECT_EQ(back.strDevice, "/dev/ttyACM9");
}

struct CRewriteCase {
    bool bPortGone;
    bool bStop;
    int nDone;
    CRewritePolicy policy;
    ERewrite eExpected;
};

class RewriteDecisionTest : public ::testing::TestWithParam<CRewriteCase> {};

TEST_P(RewriteDecisionTest, Decides) {
    const CRewriteCase& c = GetParam();
    EXPECT_EQ(DecideRewrite(c.bPortGone, c.bStop, c.nDone, c.policy), c.eExpected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RewriteDecisionTest,
    ::testing::Values(CRewriteCase{false, false, 0, {true, 5, true}, ERewrite::NotPulled},
                      CRewriteCase{true, true, 0, {true, 5, true}, ERewrite::Stopped},
                      CRewriteCase{true, false, 0, {true, 1, false}, ERewrite::Rewrite},
                      CRewriteCase{true, false, 1, {true, 1, true}, ERewrite::LimitReached},
                      CRewriteCase{true, false, 2, {true, 3, false}, ERewrite::Rewrite},
                      CRewriteCase{true, false, 4, {false, 1, true}, ERewrite::Ask},
                      CRewriteCase{true, false, 0, {false, 1, false}, ERewrite::NotAllowed}));

TEST(RewriteDecisionTest, Answers) {
    EXPECT_EQ(ParseAnswer("\n"), EAnswer::Yes);
    EXPECT_EQ(ParseAnswer(" Yes\r\n"), EAnswer::Yes);
    EXPECT_EQ(ParseAnswer("y"), EAnswer::Yes);
    EXPECT_EQ(ParseAnswer("N\n"), EAnswer::No);
    EXPECT_EQ(ParseAnswer("no"), EAnswer::No);
    EXPECT_EQ(ParseAnswer("maybe"), EAnswer::Unclear);
    EXPECT_EQ(ParseAnswer("y es"), EAnswer::Unclear);
    std::string problem;
    EXPECT_TRUE(CheckRewriteCount("3", problem));
    EXPECT_FALSE(CheckRewriteCount("0", problem));
    EXPECT_FALSE(CheckRewriteCount("-1", problem));
    EXPECT_FALSE(CheckRewriteCount("2x", problem));
}

/// A normal-mode link that refuses its first opens and answers the question in pieces.
class CScriptedLink : public INormalLink {
  public:
    int nRefusals = 0;                ///< opens refused before one succeeds; -1: all
    std::string strChatter;           ///< waiting before the question
    std::vector<std::string> answer;  ///< what comes after the question, one piece per look
    int nOpens = 0;
    std::string strSent;

    int Open(const std::string&) override {
        ++nOpens;
        if (nRefusals < 0 || nOpens <= nRefusals) {
            return -1;
        }
        if (!strChatter.empty()) {
            m_pieces.push_back(strChatter);
        }
        return 0;
    }
    int BytesWaiting() override {
        // An empty piece is one look that finds nothing yet.
        if (!m_pieces.empty() && m_pieces.front().empty()) {
            m_pieces.pop_front();
            return 0;
        }
        return m_pieces.empty() ? 0 : static_cast<int>(m_pieces.front().size());
    }
    int ReadExactly(std::uint8_t* buffer, int length) override {
        const std::string piece = m_pieces.front();
        m_pieces.pop_front();
        std::memcpy(buffer, piece.data(),
                    std::min<std::size_t>(piece.size(), static_cast<std::size_t>(length)));
        return static_cast<int>(piece.size());
    }
    int Write(const std::uint8_t* bytes, int length) override {
        strSent.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
        m_pieces.insert(m_pieces.end(), answer.begin(), answer.end());
        return length;
    }
    void Close() override {}

  private:
    std::deque<std::string> m_pieces;
};

struct CReadBackCase {
    const char* name;
    int nRefusals;
    std::vector<std::string> answer;
    EReadBack eExpected;
    std::string strVersion;
    friend void PrintTo(const CReadBackCase& c, std::ostream* os) { *os << c.name; }
};

class ReadBackTest : public ::testing::TestWithParam<CReadBackCase> {};

TEST_P(ReadBackTest, AsksOnceAndJudges) {
    const CReadBackCase& c = GetParam();
    CScriptedLink link;
    link.nRefusals = c.nRefusals;
    link.strChatter = "LOCAL\r\n";
    link.answer = c.answer;
    // Waits pass at once; the opens' deadline is real but never reached by a passing case.
    const auto deadline = std::chrono::steady_clock::now() + (c.nRefusals < 0 ? 0ms : 10s);
    const CReadBack read = ReadBackVersion(link, "COM4", "01.033", deadline,
                                           [](std::chrono::milliseconds) { return true; });
    EXPECT_EQ(read.eResult, c.eExpected);
    EXPECT_EQ(read.strVersion, c.strVersion);
    if (c.nRefusals >= 0) {
        EXPECT_EQ(link.strSent, "FV_FR:\r\n");
        EXPECT_EQ(read.nOpenAttempts, c.nRefusals + 1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadBackTest,
    ::testing::Values(CReadBackCase{"Confirmed", 0, {"01.033\r\n"}, EReadBack::Confirmed, "01.033"},
                      CReadBackCase{"InPiecesAfterTwoRefusals",
                                    2,
                                    {"01.0", "", "33\r\nLOCAL"},
                                    EReadBack::Confirmed,
                                    "01.033"},
                      CReadBackCase{"Differs", 0, {"01.032\r\n"}, EReadBack::Differs, "01.032"},
                      CReadBackCase{
                          "OneDigitMore", 0, {"01.0330\r\n"}, EReadBack::Differs, "01.0330"},
                      CReadBackCase{"NoLineEnd", 0, {"01.033"}, EReadBack::NoAnswer, ""},
                      CReadBackCase{"Silent", 0, {}, EReadBack::NoAnswer, ""},
                      CReadBackCase{"NeverOpens", -1, {}, EReadBack::OpenFailed, ""}),
    [](const ::testing::TestParamInfo<CReadBackCase>& param) {
        return std::string(param.param.name);
    });

TEST(ReadBackTest, AStopRequestEndsItWithNothingMoreSent) {
    CScriptedLink link;
    link.answer = {"01.033\r\n"};
    const CReadBack read =
        ReadBackVersion(link, "COM4", "01.033", std::chrono::steady_clock::now() + 10s,
                        [](std::chrono::milliseconds) { return false; });
    EXPECT_EQ(read.eResult, EReadBack::Cancelled);
}

}  // namespace
