/*
 * Runs the version registration against a scripted controller and checks what it logs, sends,
 * waits for and returns. The run gets a callback for its log texts and another for its waits; the
 * second moves the link's clock on, so that replies fall due during a wait and the tests take no
 * real time. One group of cases lets the run go to its end, the other asks it to stop before the
 * start or during a chosen wait. Both also check that the link is closed afterwards.
 */
#include <gtest/gtest.h>

#include <ostream>

#include "registration/VersionRegistration.h"
#include "serial/ComName.h"
#include "tests/registration/ScriptedNormalLink.h"

namespace corvanel::test {
namespace {

using namespace std::chrono_literals;
using CExchange = CScriptedNormalLink::CExchange;

// The log texts are compared byte for byte, with their full-width spaces and line ends. In order
// they say: registration started; no port is set; communication could not be started; no change is
// needed; the change succeeded; the change failed; resetting; the controller has been reset.
const std::string kStart = "バージョン登録変更開始...\r\n";
const std::string kNoPort = "ERR : バージョン登録変更エラー　接続先が設定されていません。\r\n";
const std::string kNoCommunication =
    "ERR : バージョン登録変更エラー　通信が開始できませんでした。\r\n";
const std::string kNotNeeded = "ファームウェアバージョンの変更は必要ありません。\r\n";
// Two lines in one log text, the result and the notice of the reset. The run hands them over in a
// single call, so they take one place in the expected lines; the cancel test cuts off the first.
const std::string kRegistered =
    "ファームウェアバージョンの変更が正常に終了しました。\r\nコントローラをリセットします。\r\n";
const std::string kFailed =
    "ファームウェアバージョンの変更が失敗しました。\r\nコントローラをリセットします。\r\n";
const std::string kReset = "リセット中...\r\n";
const std::string kDone = "コントローラをリセットしました。\r\n";

// The link matches a command as a whole, so the line end is part of it.
const std::string kMode = "MODE?\r\n";
const std::string kRead = "FV_FR:\r\n";
// Carries the version to be registered. The controller confirms it by sending the same text back,
// and a first read that already gives it makes the write needless.
const std::string kWrite = "FV_FS:01.033\r\n";
const std::string kResetCommand = "RESET:\r\n";

// One run from start to end: what the controller does, and what the run must log, send and wait
// for.
struct CCase {
    const char* name;
    std::string strEntry;
    // Empty where the run must end before it sends a command.
    std::vector<CExchange> script;
    bool bOpenFails;
    ERegistrationResult eResult;
    std::vector<std::string> lines;  ///< the log texts, in order
    std::vector<std::string> sent;   ///< the commands, in order
    std::vector<long> waits;         ///< ms
    // GoogleTest finds this function by the argument's type and prints the case's name in place of
    // its raw bytes.
    friend void PrintTo(const CCase& c, std::ostream* os) { *os << c.name; }
};

class RegistrationRunTest : public ::testing::TestWithParam<CCase> {};

// The entry first goes through PortNameFromEntry, as the run takes a port name and not a list
// entry. The link works on its own copy of the script.
TEST_P(RegistrationRunTest, LogCommandsAndWaits) {
    const CCase& c = GetParam();
    CScriptedNormalLink link(c.script, c.bOpenFails);
    std::vector<std::string> lines;
    CVersionRegistration run(link, [&lines](const std::string& text) { lines.push_back(text); });
    std::vector<long> waits;
    const ERegistrationResult result =
        RunRegistration(run, PortNameFromEntry(c.strEntry), [&](std::chrono::milliseconds wait) {
            // Noted first, then passed on to the link's clock: without Advance the time would
            // stand still and no reply with a delay would arrive.
            waits.push_back(static_cast<long>(wait.count()));
            link.Advance(wait);
        });
    EXPECT_EQ(result, c.eResult);
    EXPECT_EQ(lines, c.lines);
    // The reset command stands in no script. The link records it all the same and leaves it
    // unanswered, and the run must still end as Registered or NotConfirmed.
    EXPECT_EQ(link.strSent, c.sent);
    EXPECT_EQ(waits, c.waits);
    EXPECT_FALSE(link.m_bOpen);  // closed on every way out
    if (!c.strEntry.empty() && !c.bOpenFails) {
        EXPECT_EQ(link.strOpened, "COM12");
    }
}

const std::string kEntry = "Stage Controller Usb Cdc Port (COM12)";

// The first three commands go out at 0, 200 and 400 ms on the link's clock, and a reply must be
// there when the 200 ms after its command are over. The default delay of 50 ms is in time. A mode
// reply due at 250 misses the look at 200; a version reply due at 200 + 300 = 500 misses the look
// at 400, so that run goes on to the write. The version read counts as current if the text up to
// the line end is exactly 01.033: without a line end, or as 01.0331, it leads to the write.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegistrationRunTest,
    ::testing::Values(
        CCase{"NoEntry", "", {}, false, ERegistrationResult::NoPort, {kStart, kNoPort}, {}, {}},
        CCase{"PortCannotOpen",
              kEntry,
              {},
              true,
              ERegistrationResult::OpenFailed,
              {kStart, kNoCommunication},
              {},
              {}},
        CCase{"NoAnswerToMode",
              kEntry,
              {{kMode, std::nullopt}},
              false,
              ERegistrationResult::NoAnswer,
              {kStart, kNoCommunication},
              {kMode},
              {200}},
        CCase{"AlreadyCurrent",
              kEntry,
              {{kMode, "LOCAL\r\n"}, {kRead, "01.033\r\n"}},
              false,
              ERegistrationResult::AlreadyCurrent,
              {kStart, kNotNeeded},
              {kMode, kRead},
              {200, 200}},
        CCase{"AlreadyCurrentTextAfterLineEnd",
              kEntry,
              {{kMode, "LOCAL\r\n"}, {kRead, "01.033\r\nREADY\r\n"}},
              false,
              ERegistrationResult::AlreadyCurrent,
              {kStart, kNotNeeded},
              {kMode, kRead},
              {200, 200}},
        CCase{"NoLineEndIsNoVersion",
              kEntry,
              {{kMode, "LOCAL\r\n"}, {kRead, "01.033"}, {kWrite, "01.033\r\n"}},
              false,
              ERegistrationResult::Registered,
              {kStart, kRegistered, kReset, kDone},
              {kMode, kRead, kWrite, kResetCommand},
              {200, 200, 200, 4500}},
        CCase{"OneDigitMore",
              kEntry,
              {{kMode, "LOCAL\r\n"}, {kRead, "01.0331\r\n"}, {kWrite, "01.033\r\n"}},
              false,
              ERegistrationResult::Registered,
              {kStart, kRegistered, kReset, kDone},
              {kMode, kRead, kWrite, kResetCommand},
              {200, 200, 200, 4500}},
        CCase{"Confirmed",
              kEntry,
              {{kMode, "LOCAL\r\n"}, {kRead, "01.032\r\n"}, {kWrite, "01.033\r\n"}},
              false,
              ERegistrationResult::Registered,
              {kStart, kRegistered, kReset, kDone},
              {kMode, kRead, kWrite, kResetCommand},
              {200, 200, 200, 4500}},
        CCase{"Refused",
              kEntry,
              {{kMode, "LOCAL\r\n"}, {kRead, "01.032\r\n"}, {kWrite, "ERROR\r\n"}},
              false,
              ERegistrationResult::NotConfirmed,
              {kStart, kFailed, kReset, kDone},
              {kMode, kRead, kWrite, kResetCommand},
              {200, 200, 200, 4500}},
        // The answer to "MODE?" is never taken for the write's: unanswered is unconfirmed.
        CCase{"UnansweredWrite",
              kEntry,
              {{kMode, "01.033 LOCAL\r\n"}, {kRead, "01.032\r\n"}, {kWrite, std::nullopt}},
              false,
              ERegistrationResult::NotConfirmed,
              {kStart, kFailed, kReset, kDone},
              {kMode, kRead, kWrite, kResetCommand},
              {200, 200, 200, 4500}},
        // A reply that comes after its read is dropped, not judged as the next one's.
        CCase{"SlowVersionReply",
              kEntry,
              {{kMode, "LOCAL\r\n"}, {kRead, "01.033\r\n", 300ms}, {kWrite, "01.033\r\n"}},
              false,
              ERegistrationResult::Registered,
              {kStart, kRegistered, kReset, kDone},
              {kMode, kRead, kWrite, kResetCommand},
              {200, 200, 200, 4500}},
        CCase{"SlowModeReplyIsNoAnswer",
              kEntry,
              {{kMode, "LOCAL\r\n", 250ms}},
              false,
              ERegistrationResult::NoAnswer,
              {kStart, kNoCommunication},
              {kMode},
              {200}}),
    [](const ::testing::TestParamInfo<CCase>& param) { return std::string(param.param.name); });

TEST(RegistrationStaleBytesTest, BytesWaitingBeforeTheFirstCommandAreNotItsAnswer) {
    CScriptedNormalLink link({{kMode, std::nullopt}});
    // Due at 0 on a clock that starts at 0, so these bytes can be read before the first command is
    // sent. A run that kept them would take them for the answer to "MODE?", which the script
    // leaves unanswered.
    link.Inject("stale\r\n", 0ms);
    std::vector<std::string> lines;
    CVersionRegistration run(link, [&lines](const std::string& text) { lines.push_back(text); });
    EXPECT_EQ(RunRegistration(run, "COM3", [&](std::chrono::milliseconds w) { link.Advance(w); }),
              ERegistrationResult::NoAnswer);
}

const std::string kCancelled = "バージョン登録変更をキャンセルしました。\r\n";

// One stop request and its outcome. The controller reports the older version 01.032 in these
// cases, so a run that is not stopped earlier reaches the write.
struct CCancelCase {
    const char* name;
    int nCancelInWait;  ///< the wait (0 the first) during which the stop is asked; -1 before
    // Decides between a registered and a cancelled end when the stop is asked after the write.
    std::string strWriteReply;  ///< the controller's answer to the version write
    ERegistrationResult eResult;
    std::vector<std::string> lines;
    std::vector<std::string> sent;
    // One entry for each wait that the run reaches, so the length also shows where the run ended.
    std::vector<bool> mayEndEarly;  ///< WaitMayEndEarly() in each wait
    friend void PrintTo(const CCancelCase& c, std::ostream* os) { *os << c.name; }
};

class RegistrationCancelTest : public ::testing::TestWithParam<CCancelCase> {};

// A stop request ends the run at its next step; after an unconfirmed version write the reset
// still goes out. A version the controller confirmed is registered: the run ends as such, as it
// does once the reset is out.
TEST_P(RegistrationCancelTest, EndsAtTheNextStep) {
    const CCancelCase& c = GetParam();
    CScriptedNormalLink link(
        {{kMode, "LOCAL\r\n"}, {kRead, "01.032\r\n"}, {kWrite, c.strWriteReply}});
    std::vector<std::string> lines;
    CVersionRegistration run(link, [&lines](const std::string& text) { lines.push_back(text); });
    // The request is made before the run starts and must outlast the start.
    if (c.nCancelInWait < 0) {
        run.Cancel();
    }
    int waits = 0;
    std::vector<bool> mayEndEarly;
    const ERegistrationResult result =
        RunRegistration(run, "COM12", [&](std::chrono::milliseconds wait) {
            // The count goes up after the comparison, so the first wait is 0; with -1 no wait
            // matches. The clock moves on after the request, so a reply due within this same wait
            // still arrives.
            if (waits++ == c.nCancelInWait) {
                run.Cancel();
            }
            // Asked after the request above, so a stop in this very wait already counts: in
            // AfterTheReset the fourth wait is both the one with the request and the one that may
            // end early.
            mayEndEarly.push_back(run.WaitMayEndEarly());
            link.Advance(wait);
        });
    EXPECT_EQ(result, c.eResult);
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(link.strSent, c.sent);
    EXPECT_EQ(mayEndEarly, c.mayEndEarly);
    EXPECT_FALSE(link.m_bOpen);
    // ResultText() comes without its line end. For a registered version it is the first line of
    // kRegistered, without the notice of the reset, hence the cut after the first line feed.
    EXPECT_EQ(run.ResultText() + "\r\n", c.eResult == ERegistrationResult::Cancelled
                                             ? kCancelled
                                             : kRegistered.substr(0, kRegistered.find('\n') + 1));
    EXPECT_EQ(RegistrationExitStatus(result), c.eResult == ERegistrationResult::Cancelled ? 12 : 0);
}

// The version that kWrite carries, sent back by the controller.
const std::string kConfirmed = "01.033\r\n";

// A stop in wait 0 or 1 comes before the write: nothing more is sent, not even the reset. In wait
// 2 the write is already out and the reset follows either way. With "01.033" the log is that of a
// run without a stop; with "ERROR" the cancelled line stands where kFailed would. The wait after
// the reset is the one that may end early, as the controller then has its last command.
INSTANTIATE_TEST_SUITE_P(
    Steps, RegistrationCancelTest,
    ::testing::Values(CCancelCase{"BeforeTheStart",
                                  -1,
                                  kConfirmed,
                                  ERegistrationResult::Cancelled,
                                  {kStart, kCancelled},
                                  {},
                                  {}},
                      CCancelCase{"WaitingForTheMode",
                                  0,
                                  kConfirmed,
                                  ERegistrationResult::Cancelled,
                                  {kStart, kCancelled},
                                  {kMode},
                                  {false}},
                      CCancelCase{"WaitingForTheVersion",
                                  1,
                                  kConfirmed,
                                  ERegistrationResult::Cancelled,
                                  {kStart, kCancelled},
                                  {kMode, kRead},
                                  {false, false}},
                      // The controller confirmed the version within the wait: it is registered.
                      CCancelCase{"AfterAConfirmedVersionWrite",
                                  2,
                                  kConfirmed,
                                  ERegistrationResult::Registered,
                                  {kStart, kRegistered, kReset, kDone},
                                  {kMode, kRead, kWrite, kResetCommand},
                                  {false, false, false, true}},
                      CCancelCase{"AfterAnUnconfirmedVersionWrite",
                                  2,
                                  "ERROR\r\n",
                                  ERegistrationResult::Cancelled,
                                  {kStart, kCancelled, kReset, kDone},
                                  {kMode, kRead, kWrite, kResetCommand},
                                  {false, false, false, true}},
                      CCancelCase{"AfterTheReset",
                                  3,
                                  kConfirmed,
                                  ERegistrationResult::Registered,
                                  {kStart, kRegistered, kReset, kDone},
                                  {kMode, kRead, kWrite, kResetCommand},
                                  {false, false, false, true}}),
    [](const ::testing::TestParamInfo<CCancelCase>& param) {
        return std::string(param.param.name);
    });

// A run asked to stop before its port was found ends cancelled at its start, without the
// "no port" line and with nothing opened.
TEST(RegistrationCancel, BeforeThePortWasFoundEndsCancelled) {
    CScriptedNormalLink link({});
    std::vector<std::string> lines;
    CVersionRegistration run(link, [&lines](const std::string& text) { lines.push_back(text); });
    run.Cancel();
    // The empty port name would end the run as NoPort, as in the NoEntry case; the request to stop
    // must be looked at before it.
    EXPECT_EQ(RunRegistration(run, "", [](std::chrono::milliseconds) {}),
              ERegistrationResult::Cancelled);
    EXPECT_EQ(lines, (std::vector<std::string>{kStart, kCancelled}));
    // The link notes the name before it decides whether opening fails, so an empty text shows that
    // Open was not called with a name.
    EXPECT_TRUE(link.strOpened.empty());
}

}  // namespace
}  // namespace corvanel::test
