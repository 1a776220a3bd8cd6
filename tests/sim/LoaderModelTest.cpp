#include "sim/LoaderModel.h"

#include <gtest/gtest.h>

#include <numeric>
#include <random>

#include "tests/sim/SimTestUtil.h"
#include "tests/support/TestSupport.h"

namespace {

using corvanel::test::HexBytes;
using namespace simtest;

class LoaderModelTest : public ::testing::Test {
  protected:
    // Feeds `bytes` and returns the replies' wire bytes, one text per reply.
    std::vector<std::string> Feed(const std::vector<std::uint8_t>& bytes) {
        std::vector<CSimReply> replies;
        m_loader.Feed(bytes.data(), bytes.size(), m_now, replies);
        m_last = replies;
        std::vector<std::string> texts;
        for (const CSimReply& reply : replies) {
            texts.push_back(HexBytes(reply.Bytes()));
        }
        return texts;
    }

    SimTime m_now{};
    CFlashModel m_flash;
    CFaultPlan m_faults;
    CSimTrace m_trace;
    CLoaderModel m_loader{m_flash, m_faults, m_trace};
    std::vector<CSimReply> m_last;
};

const std::vector<std::string> kAck = {"00 02 00 FD"};
const std::vector<std::string> kResend = {"00 02 0F EE"};
const std::vector<std::string> kStopped = {"00 02 F0 0D"};

TEST_F(LoaderModelTest, WholeExchangeProgramsTheWindow) {
    std::vector<std::uint8_t> image(1000);
    std::iota(image.begin(), image.end(), std::uint8_t{7});
    EXPECT_EQ(Feed(StartFrame(kWindowStart, kWindowEnd)), kAck);
    for (std::size_t at = 0; at < image.size(); at += 250) {
        const std::vector<std::uint8_t> block(
            image.begin() + static_cast<std::ptrdiff_t>(at),
            image.begin() + static_cast<std::ptrdiff_t>(at + 250));
        EXPECT_EQ(Feed(DataFrame(kWindowStart + 0x100 + static_cast<std::uint32_t>(at), block)),
                  kAck);
    }
    EXPECT_EQ(m_loader.State(), CLoaderModel::EState::Writing);
    EXPECT_EQ(Feed(EndFrame()), kAck);
    ASSERT_EQ(m_last.size(), 1u);
    EXPECT_TRUE(m_last[0].m_bWriteDone);
    EXPECT_EQ(m_loader.State(), CLoaderModel::EState::Done);

    EXPECT_EQ(m_flash.Read(kWindowStart + 0x100, kWindowStart + 0x100 + 999), image);
    EXPECT_EQ(m_flash.Read(kWindowStart + 0xFF, kWindowStart + 0xFF),
              std::vector<std::uint8_t>{0xFF});
    EXPECT_EQ(m_flash.Read(kWindowStart + 0x100 + 1000, kWindowStart + 0x100 + 1000),
              std::vector<std::uint8_t>{0xFF});
}

TEST_F(LoaderModelTest, StartFrameErasesItsWindowOnly) {
    ASSERT_EQ(Feed(StartFrame(kWindowStart, 0xFFFFFFFFu)), kAck);
    ASSERT_EQ(Feed(DataFrame(kWindowStart, {1, 2})), kAck);
    ASSERT_EQ(Feed(DataFrame(0xFFFFE000u, {3, 4})), kAck);
    ASSERT_EQ(Feed(EndFrame()), kAck);
    // A second write over a smaller window leaves what lies outside it alone.
    ASSERT_EQ(Feed(StartFrame(kWindowStart, kWindowEnd)), kAck);
    EXPECT_EQ(m_flash.Read(kWindowStart, kWindowStart + 1),
              (std::vector<std::uint8_t>{0xFF, 0xFF}));
    EXPECT_EQ(m_flash.Read(0xFFFFE000u, 0xFFFFE001u), (std::vector<std::uint8_t>{3, 4}));
}

TEST_F(LoaderModelTest, FramesAreAnsweredOnlyOnceWhole) {
    const std::vector<std::uint8_t> start = StartFrame(kWindowStart, kWindowEnd);
    for (std::size_t i = 0; i + 1 < start.size(); ++i) {
        EXPECT_TRUE(Feed({start[i]}).empty()) << "after byte " << i;
    }
    EXPECT_EQ(Feed({start.back()}), kAck);
}

TEST_F(LoaderModelTest, SeveralFramesInOneReadEachGetAReply) {
    EXPECT_EQ(Feed(Concat({StartFrame(kWindowStart, kWindowEnd), DataFrame(kWindowStart, {9}),
                           EndFrame()})),
              (std::vector<std::string>{"00 02 00 FD", "00 02 00 FD", "00 02 00 FD"}));
}

TEST_F(LoaderModelTest, BadChecksumAsksForTheFrameAgain) {
    std::vector<std::uint8_t> start = StartFrame(kWindowStart, kWindowEnd);
    start.back() ^= 0x01;
    EXPECT_EQ(Feed(start), kResend);
    EXPECT_FALSE(m_flash.HasWindow());
    start.back() ^= 0x01;
    EXPECT_EQ(Feed(start), kAck);
}

TEST_F(LoaderModelTest, DataWithoutStartFrameStops) {
    EXPECT_EQ(Feed(DataFrame(kWindowStart, {1})), kStopped);
    EXPECT_EQ(m_flash.Read(kWindowStart, kWindowStart), std::vector<std::uint8_t>{0xFF});
    EXPECT_EQ(Feed(EndFrame()), kStopped);
}

TEST_F(LoaderModelTest, DataOutsideTheErasedWindowStopsTheWrite) {
    ASSERT_EQ(Feed(StartFrame(kWindowStart, kWindowEnd)), kAck);
    // The last byte of this block is the first one past the window.
    EXPECT_EQ(Feed(DataFrame(kWindowEnd - 1, {1, 2, 3})), kStopped);
    EXPECT_EQ(m_loader.State(), CLoaderModel::EState::Stopped);
    EXPECT_EQ(m_flash.Read(kWindowEnd - 1, kWindowEnd), (std::vector<std::uint8_t>{0xFF, 0xFF}));
    // Stopped means stopped: good frames are refused until a new start frame.
    EXPECT_EQ(Feed(DataFrame(kWindowStart, {1})), kStopped);
    EXPECT_EQ(Feed(StartFrame(kWindowStart, kWindowEnd)), kAck);
    EXPECT_EQ(Feed(DataFrame(kWindowStart, {1})), kAck);
}

TEST_F(LoaderModelTest, WindowOutsideTheFlashIsRefused) {
    EXPECT_EQ(Feed(StartFrame(0xFFF7FFFFu, kWindowEnd)), kStopped);
    EXPECT_EQ(Feed(StartFrame(kWindowEnd, kWindowStart)), kStopped);
    EXPECT_FALSE(m_flash.HasWindow());
}

TEST_F(LoaderModelTest, RepeatedEndFrameAfterALostReplyIsAcknowledged) {
    ASSERT_EQ(Feed(StartFrame(kWindowStart, kWindowEnd)), kAck);
    ASSERT_EQ(Feed(EndFrame()), kAck);
    EXPECT_EQ(Feed(EndFrame()), kAck);
    ASSERT_EQ(m_last.size(), 1u);
    EXPECT_FALSE(m_last[0].m_bWriteDone);  // the write ended once
    EXPECT_EQ(Feed(DataFrame(kWindowStart, {1})), kStopped);
}

TEST_F(LoaderModelTest, GarbageBeforeAFrameIsSkipped) {
    // 0F 0C looks like the head of a data frame and swallows 14 bytes; the checksum then
    // fails, and the re-sent start frame goes through.
    const std::vector<std::uint8_t> start = StartFrame(kWindowStart, kWindowEnd);
    EXPECT_EQ(Feed(Concat({{0x55, 0xAA, 0x00, 0x7F, 0xF0, 0x03}, start})), kAck);
    EXPECT_EQ(Feed(Concat({{0x0F, 0x0C}, start})), kResend);
    EXPECT_EQ(Feed(start), kAck);
    const std::vector<std::string> trace = m_trace.Lines();
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace[0], "skipped 6 stray bytes: 55 AA 00 7F F0 03");
}

TEST_F(LoaderModelTest, UnfinishedFrameIsDroppedAfterAPause) {
    const std::vector<std::uint8_t> start = StartFrame(kWindowStart, kWindowEnd);
    EXPECT_TRUE(Feed({start.begin(), start.begin() + 5}).empty());
    m_now += CLoaderModel::kIdleReset + std::chrono::milliseconds(1);
    EXPECT_EQ(Feed(start), kAck);
}

TEST_F(LoaderModelTest, ShortPauseKeepsTheFrameTogether) {
    const std::vector<std::uint8_t> start = StartFrame(kWindowStart, kWindowEnd);
    EXPECT_TRUE(Feed({start.begin(), start.begin() + 5}).empty());
    m_now += CLoaderModel::kIdleReset;
    EXPECT_EQ(Feed({start.begin() + 5, start.end()}), kAck);
}

TEST_F(LoaderModelTest, LargestDataFrameIsTaken) {
    ASSERT_EQ(Feed(StartFrame(kWindowStart, kWindowEnd)), kAck);
    const std::vector<std::uint8_t> block(kMaxBlockData, 0x5A);
    EXPECT_EQ(Feed(DataFrame(kWindowStart, block)), kAck);
    EXPECT_EQ(m_flash.Read(kWindowStart, kWindowStart + kMaxBlockData - 1), block);
}

TEST_F(LoaderModelTest, TraceNamesEachFrame) {
    Feed(Concat(
        {StartFrame(kWindowStart, kWindowEnd), DataFrame(kWindowStart, {1, 2, 3, 4}), EndFrame()}));
    EXPECT_EQ(m_trace.Lines(),
              (std::vector<std::string>{"start#1 FFF80000-FFFFDFFF erased -> 00 02 00 FD",
                                        "data#1 FFF80000 n=4 -> 00 02 00 FD",
                                        "end#1 write finished -> 00 02 00 FD"}));
}

// One fault rule against the second data frame of a short write: what goes on the wire,
// whether the frame was carried out, what becomes of the port.
struct CFaultCase {
    const char* m_szRule;
    const char* m_szWire;  // the reply to the second data frame, pieces joined by " | "
    bool m_bProgrammed;    // its byte reached the flash
    EPortAction m_action;
    long m_nFirstPauseMs;
    long m_nSecondPauseMs;
};

void PrintTo(const CFaultCase& c, std::ostream* out) {
    *out << c.m_szRule;
}

class LoaderFaultTest : public LoaderModelTest, public ::testing::WithParamInterface<CFaultCase> {};

TEST_P(LoaderFaultTest, DoesWhatItSays) {
    const CFaultCase& c = GetParam();
    std::string error;
    ASSERT_TRUE(m_faults.Add(c.m_szRule, &error)) << error;
    ASSERT_EQ(Feed(StartFrame(kWindowStart, kWindowEnd)), kAck);
    ASSERT_EQ(Feed(DataFrame(kWindowStart, {0x11})), kAck);
    Feed(DataFrame(kWindowStart + 1, {0x22}));
    ASSERT_EQ(m_last.size(), 1u);
    const CSimReply& reply = m_last[0];
    std::string wire;
    for (const CSimReply::CPiece& piece : reply.m_pieces) {
        wire += (wire.empty() ? "" : " | ") + HexBytes(piece.m_bytes);
    }
    EXPECT_EQ(wire, c.m_szWire);
    EXPECT_EQ(m_flash.Read(kWindowStart + 1, kWindowStart + 1)[0], c.m_bProgrammed ? 0x22 : 0xFF);
    EXPECT_EQ(reply.m_portAction, c.m_action);
    if (!reply.m_pieces.empty()) {
        EXPECT_EQ(reply.m_pieces[0].m_pause.count(), c.m_nFirstPauseMs);
    }
    if (reply.m_pieces.size() > 1) {
        EXPECT_EQ(reply.m_pieces[1].m_pause.count(), c.m_nSecondPauseMs);
    }
    // The trace says which rule acted.
    EXPECT_NE(m_trace.Lines().back().find(std::string("[fault ") + c.m_szRule + "]"),
              std::string::npos)
        << m_trace.Lines().back();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, LoaderFaultTest,
    ::testing::Values(
        CFaultCase{"data#2:noreply", "", true, EPortAction::None, 0, 0},
        CFaultCase{"data#2:badsum", "00 02 00 FE", true, EPortAction::None, 0, 0},
        CFaultCase{"data#2:refuse", "00 02 0F EE", false, EPortAction::None, 0, 0},
        CFaultCase{"data#2:stop", "00 02 F0 0D", false, EPortAction::None, 0, 0},
        CFaultCase{"data#2:status=33", "00 02 33 CA", false, EPortAction::None, 0, 0},
        CFaultCase{"data#2:status=00", "00 02 00 FD", true, EPortAction::None, 0, 0},
        CFaultCase{"data#2:ff", "FF", true, EPortAction::None, 0, 0},
        CFaultCase{"data#2:split=20ms", "00 02 | 00 FD", true, EPortAction::None, 0, 20},
        CFaultCase{"data#2:split=1s@1", "00 | 02 00 FD", true, EPortAction::None, 0, 1000},
        CFaultCase{"data#2:delay=150", "00 02 00 FD", true, EPortAction::None, 150, 0},
        CFaultCase{"data#2:before=55AA", "55 AA 00 02 00 FD", true, EPortAction::None, 0, 0},
        CFaultCase{"data#2:after=0D0A", "00 02 00 FD 0D 0A", true, EPortAction::None, 0, 0},
        CFaultCase{"data#2:hangup", "", true, EPortAction::Hangup, 0, 0},
        CFaultCase{"any#3:noreply", "", true, EPortAction::None, 0, 0},
        CFaultCase{"data:delay=5,split=7@3", "00 02 00 | FD", true, EPortAction::None, 5, 7}));

// Whether an end frame's reply tells the updater its write is done: what the simulator's
// restart after a write (--restart-after) waits for.
struct CEndCase {
    const char* name;
    const char* rule;  // a fault rule, or "" for none
    bool bWrite;       // a write was started before the end frame
    int nEnds;         // end frames sent; the last one's reply counts
    bool bAcknowledged;
};

class LoaderEndTest : public LoaderModelTest, public ::testing::WithParamInterface<CEndCase> {};

TEST_P(LoaderEndTest, ReplyAcknowledgesTheEndOfAWrite) {
    std::string why;
    if (*GetParam().rule != '\0') {
        ASSERT_TRUE(m_faults.Add(GetParam().rule, &why)) << why;
    }
    if (GetParam().bWrite) {
        ASSERT_EQ(Feed(StartFrame(kWindowStart, kWindowEnd)), kAck);
        ASSERT_EQ(Feed(DataFrame(kWindowStart, {0x11})), kAck);
    }
    for (int i = 0; i < GetParam().nEnds; ++i) {
        Feed(EndFrame());
    }
    ASSERT_EQ(m_last.size(), 1u);
    EXPECT_EQ(m_last[0].m_bEndAcknowledged, GetParam().bAcknowledged);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, LoaderEndTest,
    ::testing::Values(CEndCase{"Acknowledged", "", true, 1, true},
                      // The re-send of an end frame whose acknowledgement was lost.
                      CEndCase{"AcknowledgedAgain", "end#1:noreply", true, 2, true},
                      CEndCase{"Delayed", "end:delay=20", true, 1, true},
                      CEndCase{"WithoutAWrite", "", false, 1, false},
                      CEndCase{"NoReply", "end:noreply", true, 1, false},
                      CEndCase{"BadChecksum", "end:badsum", true, 1, false},
                      CEndCase{"SingleFF", "end:ff", true, 1, false},
                      CEndCase{"Refused", "end:refuse", true, 1, false},
                      CEndCase{"Stopped", "end:stop", true, 1, false},
                      CEndCase{"HungUp", "end:hangup", true, 1, false}),
    [](const ::testing::TestParamInfo<CEndCase>& param) { return std::string(param.param.name); });

TEST_F(LoaderModelTest, RefuseCountFollowsTheReSends) {
    ASSERT_TRUE(m_faults.Add("data#1:refuse*3", nullptr));
    ASSERT_EQ(Feed(StartFrame(kWindowStart, kWindowEnd)), kAck);
    const std::vector<std::uint8_t> data = DataFrame(kWindowStart, {0x42});
    EXPECT_EQ(Feed(data), kResend);
    EXPECT_EQ(Feed(data), kResend);
    EXPECT_EQ(Feed(data), kResend);
    EXPECT_EQ(Feed(data), kAck);
    EXPECT_EQ(m_flash.Read(kWindowStart, kWindowStart)[0], 0x42);
}

TEST_F(LoaderModelTest, RefusalEndsWhenAnotherFrameComes) {
    ASSERT_TRUE(m_faults.Add("data#1:refuse*3", nullptr));
    ASSERT_EQ(Feed(StartFrame(kWindowStart, kWindowEnd)), kAck);
    EXPECT_EQ(Feed(DataFrame(kWindowStart, {0x42})), kResend);
    EXPECT_EQ(Feed(DataFrame(kWindowStart + 1, {0x43})), kAck);
}

TEST_F(LoaderModelTest, StopFaultOnTheStartFrameLeavesTheFlashAlone) {
    ASSERT_TRUE(m_faults.Add("start:status=F0", nullptr));
    ASSERT_TRUE(m_flash.Erase(kWindowStart, kWindowStart));
    m_flash.Program(kWindowStart, std::vector<std::uint8_t>{0x12}.data(), 1);
    EXPECT_EQ(Feed(StartFrame(kWindowStart, kWindowEnd)), kStopped);
    EXPECT_EQ(m_flash.Read(kWindowStart, kWindowStart)[0], 0x12);
    EXPECT_EQ(Feed(DataFrame(kWindowStart, {1})), kStopped);
}

TEST_F(LoaderModelTest, BadFramesAreNotCountedByFaultRules) {
    ASSERT_TRUE(m_faults.Add("any#2:noreply", nullptr));
    std::vector<std::uint8_t> start = StartFrame(kWindowStart, kWindowEnd);
    EXPECT_EQ(Feed(start), kAck);
    start.back() ^= 0xFF;
    EXPECT_EQ(Feed(start), kResend);
    EXPECT_EQ(Feed(DataFrame(kWindowStart, {1})), std::vector<std::string>{""});
}

TEST_F(LoaderModelTest, RandomNoiseNeverKeepsAGoodFrameFromGettingThrough) {
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 200; ++round) {
        std::vector<std::uint8_t> noise(static_cast<std::size_t>(byte(random)) * 4);
        for (std::uint8_t& b : noise) {
            b = static_cast<std::uint8_t>(byte(random));
        }
        Feed(noise);
        // After a pause the loader is at a frame boundary again, whatever came before.
        m_now += CLoaderModel::kIdleReset + std::chrono::milliseconds(1);
        ASSERT_EQ(Feed(StartFrame(kWindowStart, kWindowEnd)), kAck) << "round " << round;
        m_now += CLoaderModel::kIdleReset + std::chrono::milliseconds(1);
    }
}

}  // namespace
