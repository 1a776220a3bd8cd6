#include "writer/FlashExchange.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/TestSupport.h"
#include "tests/writer/ScriptedLink.h"
#include "writer/Results.h"

namespace {

using namespace corvanel::test;

constexpr std::uint32_t kAreaStart = 0xFFF80000u;
constexpr std::uint32_t kAreaEnd = 0xFFFFDFFFu;
constexpr std::uint64_t kImageSize = 60;

std::vector<CScriptBlock> TwoBlocks() {
    return {{0xFFF80000u, {0x01, 0x02, 0x03, 0x04}, 20},
            {0xFFF80100u, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99}, 45}};
}

/// The frames of TwoBlocks() by short name.
std::string FrameHex(const std::string& token) {
    static const std::map<std::string, std::string> frames = {
        {"S", "00 0C 00 00 FF F8 00 00 FF FF DF FF 00 20"},
        {"D1", "0F 09 FF F8 00 00 01 02 03 04 F5"},
        {"D2", "0F 0E FF F8 01 00 11 22 33 44 55 66 77 88 99 FC"},
        {"E", "F0 02 00 FD"},
    };
    return frames.at(token);
}

struct CStep {
    const char* pszFrame;
    CReply reply;
    bool bCancelOnSent = false;
};

struct CExchangeCase {
    const char* pszName;
    std::vector<CStep> steps;
    int nResult;
    int nResends = 0;
    int nStopCode = 0;  ///< the source stops with this after its blocks instead of ending
};

std::vector<CExchangeCase> ExchangeCases() {
    const CReply stopped = Status(kStatusStopped);
    const CReply refused = Status(kStatusResend);
    return {
        {"AllAcknowledged", {{"S", Ack()}, {"D1", Ack()}, {"D2", Ack()}, {"E", Ack()}}, 0},
        {"SingleByteFFAcknowledges",
         {{"S", Bytes("FF")}, {"D1", Bytes("FF")}, {"D2", Bytes("FF")}, {"E", Bytes("FF")}},
         0},
        {"SplitReplyIsSentAgain",
         {{"S", Ack()},
          {"D1", Split("00 02", "00 FD")},
          {"D1", Ack()},
          {"D2", Ack()},
          {"E", Ack()}},
         0,
         1},
        {"ReplySplitAfterItsFirstByteIsSentAgain",
         {{"S", Split("00", "02 00 FD")}, {"S", Ack()}, {"D1", Ack()}, {"D2", Ack()}, {"E", Ack()}},
         0,
         1},
        {"LateBytesDoNotSpoilTheNextReply",
         {{"S", Ack()}, {"D1", Split("00 02 00 FD", "00 02 0F EE")}, {"D2", Ack()}, {"E", Ack()}},
         0},
        {"BadChecksumIsSentAgain",
         {{"S", Ack()}, {"D1", Bytes("00 02 00 FC")}, {"D1", Ack()}, {"D2", Ack()}, {"E", Ack()}},
         0,
         1},
        {"RefusedFrameIsSentAgain",
         {{"S", Ack()}, {"D1", refused}, {"D1", Ack()}, {"D2", Ack()}, {"E", Ack()}},
         0,
         1},
        {"RefusedEndFrameIsSentAgain",
         {{"S", Ack()}, {"D1", Ack()}, {"D2", Ack()}, {"E", refused}, {"E", Ack()}},
         0,
         1},
        {"CountPastTheBufferIsSentAgain",
         {{"S", Ack()}, {"D1", Bytes("00 81 00 3F")}, {"D1", Ack()}, {"D2", Ack()}, {"E", Ack()}},
         0,
         1},
        {"TwoResendsThenAMissingReply",
         {{"S", Ack()}, {"D1", None()}, {"D1", None()}, {"D1", Ack()}, {"D2", None()}},
         kResultReceiveError,
         2},
        {"NoControllerAnswers",
         {{"S", None()}, {"S", None()}, {"S", None()}},
         kResultReceiveError,
         2},
        {"BudgetSpentOnRefusals",
         {{"S", refused}, {"S", Ack()}, {"D1", refused}, {"D1", Ack()}, {"D2", refused}},
         kResultReceiveError,
         2},
        {"StoppedOnTheStartFrame", {{"S", stopped}}, kResultProcessStopped},
        {"StoppedOnAData", {{"S", Ack()}, {"D1", Ack()}, {"D2", stopped}}, kResultProcessStopped},
        {"StoppedOnTheEndFrame",
         {{"S", Ack()}, {"D1", Ack()}, {"D2", Ack()}, {"E", stopped}},
         kResultProcessStopped},
        {"UnknownStatus", {{"S", Ack()}, {"D1", Status(0x55)}}, kResultReceiveError},
        {"HangUpMidRun", {{"S", Ack()}, {"D1", HangUp()}}, kResultReceiveError},
        {"SendFails", {{"S", Ack()}, {"D1", WriteFails()}}, kResultSendError},
        {"ReaderFormatError",
         {{"S", Ack()}, {"D1", Ack()}, {"D2", Ack()}},
         kResultFormatError,
         0,
         kResultFormatError},
        {"ReaderAddressOutsideTheWindow",
         {{"S", Ack()}, {"D1", Ack()}, {"D2", Ack()}},
         kResultOutsideArea,
         0,
         kResultOutsideArea},
        {"CancelDuringData", {{"S", Ack()}, {"D1", Ack(), true}}, kResultCancelled},
        // The re-send was due, but it never went out.
        {"CancelBeforeAResend", {{"S", Ack()}, {"D1", refused, true}}, kResultCancelled},
        {"CancelWhileAReplyIsMissing", {{"S", Ack()}, {"D1", None(), true}}, kResultCancelled},
        {"CancelWhileTheLastDataFrameIsInFlight",
         {{"S", Ack()}, {"D1", Ack()}, {"D2", Ack(), true}},
         kResultCancelled},
        // Once the end frame has gone out, the controller's answer to it is the result.
        {"CancelWhileTheEndFrameIsInFlight",
         {{"S", Ack()}, {"D1", Ack()}, {"D2", Ack()}, {"E", Ack(), true}},
         0},
        {"CancelWhileTheEndFrameIsInFlightThenItIsRefused",
         {{"S", Ack()}, {"D1", Ack()}, {"D2", Ack()}, {"E", refused, true}, {"E", Ack()}},
         0,
         1},
        {"CancelWhileTheEndFrameIsInFlightThenTheControllerStops",
         {{"S", Ack()}, {"D1", Ack()}, {"D2", Ack()}, {"E", stopped, true}},
         kResultProcessStopped},
    };
}

void PrintTo(const CExchangeCase& row, std::ostream* out) {
    *out << row.pszName;
}

using ExchangeParam = std::tuple<CExchangeCase, EReplyRead>;

class ExchangeTableTest : public ::testing::TestWithParam<ExchangeParam> {};

TEST_P(ExchangeTableTest, EndsWithItsResultAndSendsNothingAfter) {
    const auto& [row, mode] = GetParam();
    std::atomic<int> writing{1};
    std::vector<CScriptStep> script;
    std::vector<std::string> expectedFrames;
    for (const CStep& step : row.steps) {
        CScriptStep scripted{FrameHex(step.pszFrame), step.reply, nullptr};
        if (step.bCancelOnSent) {
            scripted.fnOnSent = [&writing] { writing.store(0); };
        }
        script.push_back(scripted);
        expectedFrames.push_back(FrameHex(step.pszFrame));
    }
    CScriptedLink link(script);
    CScriptedSource source(TwoBlocks(), kImageSize, row.nStopCode);
    CFlashExchange exchange(link, source, kAreaStart, kAreaEnd, writing);
    exchange.SetOptions({mode});

    EXPECT_EQ(exchange.Run(), row.nResult);
    EXPECT_EQ(link.SentFrames(), expectedFrames);
    EXPECT_THAT(link.Mismatches(), ::testing::IsEmpty());
    EXPECT_EQ(exchange.GetStats().nResends, row.nResends);
    EXPECT_EQ(exchange.GetStats().nFramesSent, expectedFrames.size());
    EXPECT_EQ(source.CallsAfterEnd(), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, ExchangeTableTest,
                         ::testing::Combine(::testing::ValuesIn(ExchangeCases()),
                                            ::testing::Values(EReplyRead::WholeFrame,
                                                              EReplyRead::GapWaiting)),
                         [](const ::testing::TestParamInfo<ExchangeParam>& param) {
                             const bool whole = std::get<1>(param.param) == EReplyRead::WholeFrame;
                             return std::string(std::get<0>(param.param).pszName) +
                                    (whole ? "_Whole" : "_Gap");
                         });

std::vector<CScriptStep> AllAcks() {
    return {{FrameHex("S"), Ack(), nullptr},
            {FrameHex("D1"), Ack(), nullptr},
            {FrameHex("D2"), Ack(), nullptr},
            {FrameHex("E"), Ack(), nullptr}};
}

TEST(Exchange, WholeRepliesAreJudgedWithoutWaitingOutTheGap) {
    std::atomic<int> writing{1};
    CScriptedLink link(AllAcks());
    CScriptedSource source(TwoBlocks(), kImageSize);
    CFlashExchange exchange(link, source, kAreaStart, kAreaEnd, writing);
    ASSERT_EQ(exchange.Run(), 0);
    EXPECT_EQ(link.GapWaits(), 0);
    EXPECT_THAT(link.ReadLengths(), ::testing::Each(2));
}

TEST(Exchange, GapWaitingReadWaitsOncePerFrame) {
    std::atomic<int> writing{1};
    CScriptedLink link(AllAcks());
    CScriptedSource source(TwoBlocks(), kImageSize);
    CFlashExchange exchange(link, source, kAreaStart, kAreaEnd, writing);
    exchange.SetOptions({EReplyRead::GapWaiting});
    ASSERT_EQ(exchange.Run(), 0);
    EXPECT_EQ(link.GapWaits(), 4);
    EXPECT_THAT(link.ReadLengths(), ::testing::Each(128));
}

TEST(Exchange, BytesAfterAWholeReplyAreDroppedBeforeTheNextFrame) {
    std::atomic<int> writing{1};
    std::vector<CScriptStep> script = AllAcks();
    script[1].reply = Bytes("00 02 00 FD 55 66");
    CScriptedLink link(script);
    CScriptedSource source(TwoBlocks(), kImageSize);
    CFlashExchange exchange(link, source, kAreaStart, kAreaEnd, writing);
    EXPECT_EQ(exchange.Run(), 0);
    EXPECT_EQ(exchange.GetStats().nResends, 0);
    EXPECT_EQ(link.DiscardedBytes(), 2u);
}

TEST(Exchange, ProgressFollowsEveryAcknowledgementButNotBetweenChunks) {
    std::vector<CScriptBlock> blocks = {
        {0xFFF80000u, std::vector<std::uint8_t>(57, 0xA5), 130, true},
        {0xFFF80039u, std::vector<std::uint8_t>(57, 0x5A), 130, true},
        {0xFFF80072u, std::vector<std::uint8_t>(7, 0x11), 200, false},
    };
    std::vector<CScriptStep> script(5, CScriptStep{"", Ack(), nullptr});
    script[2].reply = Status(kStatusResend);
    script.push_back({"", Ack(), nullptr});
    std::atomic<int> writing{1};
    CScriptedLink link(script);
    CScriptedSource source(blocks, 250);
    CFlashExchange exchange(link, source, kAreaStart, kAreaEnd, writing);
    std::vector<std::uint64_t> positions;
    exchange.SetProgress([&](std::uint64_t position) { positions.push_back(position); });

    ASSERT_EQ(exchange.Run(), 0);
    // Start frame at 0, nothing while chunks wait or for a refused frame, the last chunk,
    // then the end frame at the end of the file.
    EXPECT_EQ(positions, (std::vector<std::uint64_t>{0, 200, 250}));
    EXPECT_EQ(source.Rewinds(), 1);
}

TEST(Exchange, CancelBeforeTheFirstFrameSendsNothing) {
    std::atomic<int> writing{0};
    CScriptedLink link(AllAcks());
    CScriptedSource source(TwoBlocks(), kImageSize);
    CFlashExchange exchange(link, source, kAreaStart, kAreaEnd, writing);
    EXPECT_EQ(exchange.Run(), kResultCancelled);
    EXPECT_THAT(link.SentFrames(), ::testing::IsEmpty());
}

TEST(Exchange, BlockTooLongForAFrameIsRefused) {
    std::atomic<int> writing{1};
    CScriptedLink link(AllAcks());
    CScriptedSource source({{0xFFF80000u, std::vector<std::uint8_t>(251, 0), 10}}, 20);
    CFlashExchange exchange(link, source, kAreaStart, kAreaEnd, writing);
    EXPECT_EQ(exchange.Run(), kResultFormatError);
    EXPECT_EQ(link.SentFrames(), (std::vector<std::string>{FrameHex("S")}));
}

TEST(Exchange, LargestBlockTravelsInOneFrame) {
    std::atomic<int> writing{1};
    std::vector<CScriptStep> script = {
        {FrameHex("S"), Ack(), nullptr}, {"", Ack(), nullptr}, {FrameHex("E"), Ack(), nullptr}};
    CScriptedLink link(script);
    CScriptedSource source({{0xFFF80000u, std::vector<std::uint8_t>(250, 0xFF), 10}}, 20);
    CFlashExchange exchange(link, source, kAreaStart, kAreaEnd, writing);
    ASSERT_EQ(exchange.Run(), 0);
    const std::vector<std::uint8_t> frame = ParseHexBytes(link.SentFrames()[1]);
    ASSERT_EQ(frame.size(), 257u);
    EXPECT_EQ(frame[1], 255);
    EXPECT_EQ(frame[256], CheckSum(frame.data() + 1, 255));
    const CExchangeStats& stats = exchange.GetStats();
    EXPECT_EQ(stats.nBytesSent, 14u + 257u + 4u);
    EXPECT_EQ(stats.nBytesReceived, 12u);
    EXPECT_EQ(stats.nFramesSent, 3u);
}

struct CJudgeCase {
    const char* pszName;
    std::vector<std::uint8_t> bytes;
    EReplyVerdict eVerdict;
};

void PrintTo(const CJudgeCase& row, std::ostream* out) {
    *out << row.pszName;
}

class JudgeReplyTest : public ::testing::TestWithParam<CJudgeCase> {};

TEST_P(JudgeReplyTest, Verdict) {
    std::array<std::uint8_t, kReplyBufferSize> reply{};
    std::copy(GetParam().bytes.begin(), GetParam().bytes.end(), reply.begin());
    EXPECT_EQ(JudgeReply(reply, static_cast<int>(GetParam().bytes.size())), GetParam().eVerdict);
}

std::vector<std::uint8_t> LargestCountReply() {
    // Count 7F sums bytes 1..127, the checksum byte itself included: 7F + 2 x 40 = FF - 40.
    std::vector<std::uint8_t> bytes(kReplyBufferSize, 0);
    bytes[1] = 0x7F;
    bytes[127] = 0x40;
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JudgeReplyTest,
    ::testing::Values(
        CJudgeCase{"Ack", {0x00, 0x02, 0x00, 0xFD}, EReplyVerdict::Acknowledged},
        CJudgeCase{"AckWithAnyCommandByte", {0x5A, 0x02, 0x00, 0xFD}, EReplyVerdict::Acknowledged},
        CJudgeCase{"SingleFF", {0xFF}, EReplyVerdict::Acknowledged},
        CJudgeCase{"SingleZero", {0x00}, EReplyVerdict::Resend},
        CJudgeCase{"Refused", {0x00, 0x02, 0x0F, 0xEE}, EReplyVerdict::Resend},
        CJudgeCase{"Stopped", {0x00, 0x02, 0xF0, 0x0D}, EReplyVerdict::Stopped},
        CJudgeCase{"OtherStatus", {0x00, 0x02, 0x55, 0xA8}, EReplyVerdict::Failed},
        CJudgeCase{"BadChecksum", {0x00, 0x02, 0xF0, 0x0C}, EReplyVerdict::Resend},
        CJudgeCase{"LongerReplyChecksumAtItsEnd",
                   {0x00, 0x03, 0x00, 0x07, 0xF5},
                   EReplyVerdict::Acknowledged},
        CJudgeCase{"LargestCountInsideTheBuffer", LargestCountReply(), EReplyVerdict::Acknowledged},
        CJudgeCase{"CountPastTheBuffer", {0x00, 0x81, 0x00, 0x3F}, EReplyVerdict::Resend},
        CJudgeCase{"CountFF", {0x00, 0xFF, 0x00, 0x00}, EReplyVerdict::Resend}),
    [](const ::testing::TestParamInfo<CJudgeCase>& param) { return param.param.pszName; });

}  // namespace
