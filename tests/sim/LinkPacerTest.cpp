#include "sim/LinkPacer.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace {

using std::chrono::microseconds;
using std::chrono::nanoseconds;

TEST(LinkSpec, Parses) {
    CLinkSetup setup;
    ASSERT_TRUE(ParseLinkSetup("uart:115200", setup, nullptr));
    EXPECT_EQ(setup.m_kind, CLinkSetup::EKind::Uart);
    EXPECT_EQ(setup.m_nBaud, 115200u);
    ASSERT_TRUE(ParseLinkSetup("uart", setup, nullptr));
    EXPECT_EQ(DescribeLink(setup, 19200), "uart:19200");
    ASSERT_TRUE(ParseLinkSetup("usb", setup, nullptr));
    EXPECT_EQ(setup.m_kind, CLinkSetup::EKind::Usb);
    for (const char* bad : {"", "uart:", "uart:0", "uart:9600x", "uart:-5", "serial", "USB"}) {
        std::string error;
        EXPECT_FALSE(ParseLinkSetup(bad, setup, &error)) << bad;
        EXPECT_FALSE(error.empty());
    }
}

TEST(LinkPacer, UartByteTime) {
    EXPECT_EQ(CLinkPacer(CLinkSetup{CLinkSetup::EKind::Uart, 9600}, 115200, SimTime{}).ByteTime(),
              nanoseconds(1'041'667));
    // Without a rate of its own the link takes the mode's.
    EXPECT_EQ(CLinkPacer(CLinkSetup{CLinkSetup::EKind::Uart, 0}, 115200, SimTime{}).ByteTime(),
              nanoseconds(86'806));
}

// Bytes handed to one direction of the link together.
struct CHandOver {
    bool m_bOut;  ///< controller to updater; else updater to controller
    long m_nReadyUs;
    std::size_t m_nBytes;
};

// Consecutive bytes (over all hand-overs, per direction in order) that arrive at one moment.
struct CArrival {
    bool m_bOut;
    std::size_t m_nBytes;
    long m_nDueUs;
};

struct CPaceCase {
    const char* m_szName;
    const char* m_szLink;
    std::vector<CHandOver> m_handOvers;
    std::vector<CArrival> m_arrivals;
};

void PrintTo(const CPaceCase& c, std::ostream* out) {
    *out << c.m_szName;
}

class LinkPacerTest : public ::testing::TestWithParam<CPaceCase> {};

TEST_P(LinkPacerTest, BytesArriveWhenTheWireHasCarriedThem) {
    CLinkSetup setup;
    ASSERT_TRUE(ParseLinkSetup(GetParam().m_szLink, setup, nullptr));
    // The frame grid is anchored at the epoch, wherever that lies.
    const SimTime epoch = SimTime{} + std::chrono::seconds(7);
    // uart without a rate: 10 000 baud, one millisecond per byte.
    CLinkPacer pacer(setup, 10'000, epoch);
    std::vector<long> got[2];
    for (const CHandOver& hand : GetParam().m_handOvers) {
        const SimTime ready = epoch + microseconds(hand.m_nReadyUs);
        const std::vector<SimTime> due = hand.m_bOut ? pacer.Outbound(ready, hand.m_nBytes)
                                                     : pacer.Inbound(ready, hand.m_nBytes);
        ASSERT_EQ(due.size(), hand.m_nBytes);
        for (SimTime at : due) {
            got[hand.m_bOut].push_back(
                std::chrono::duration_cast<microseconds>(at - epoch).count());
        }
    }
    std::vector<long> expected[2];
    for (const CArrival& arrival : GetParam().m_arrivals) {
        expected[arrival.m_bOut].insert(expected[arrival.m_bOut].end(), arrival.m_nBytes,
                                        arrival.m_nDueUs);
    }
    EXPECT_EQ(got[0], expected[0]) << "updater to controller";
    EXPECT_EQ(got[1], expected[1]) << "controller to updater";
}

constexpr bool kIn = false;
constexpr bool kOut = true;

INSTANTIATE_TEST_SUITE_P(
    Links, LinkPacerTest,
    ::testing::Values(
        CPaceCase{"IdealPassesAtOnce",
                  "ideal",
                  {{kIn, 5, 14}, {kOut, 7, 4}},
                  {{kIn, 14, 5}, {kOut, 4, 7}}},
        CPaceCase{"UartOneByteAfterTheOther",
                  "uart",
                  {{kIn, 0, 3}, {kIn, 500, 1}},
                  {{kIn, 1, 1000}, {kIn, 1, 2000}, {kIn, 1, 3000}, {kIn, 1, 4000}}},
        CPaceCase{"UartStartsAtOnceOnAQuietWire",
                  "uart",
                  {{kIn, 0, 1}, {kIn, 5000, 1}},
                  {{kIn, 1, 1000}, {kIn, 1, 6000}}},
        CPaceCase{"UartDirectionsHaveTheirOwnWires",
                  "uart",
                  {{kIn, 0, 2}, {kOut, 0, 1}},
                  {{kIn, 1, 1000}, {kIn, 1, 2000}, {kOut, 1, 1000}}},
        // A reply of the loader: one short packet, whole, at the next frame.
        CPaceCase{"UsbReplyInOnePacketAtTheNextFrame", "usb", {{kOut, 10, 4}}, {{kOut, 4, 1000}}},
        CPaceCase{"UsbLastMomentOfAFrame", "usb", {{kOut, 999, 4}}, {{kOut, 4, 1000}}},
        CPaceCase{"UsbHandedOverAtAFrameStartWaitsForTheNext",
                  "usb",
                  {{kIn, 1000, 14}},
                  {{kIn, 14, 2000}}},
        CPaceCase{"UsbFullPacket", "usb", {{kIn, 10, 64}}, {{kIn, 64, 1000}}},
        // The longest frame the updater sends: five packets, one frame.
        CPaceCase{"UsbPacketsShareAFrame", "usb", {{kIn, 10, 257}}, {{kIn, 257, 1000}}},
        CPaceCase{"UsbFrameTakesNineteenPackets",
                  "usb",
                  {{kIn, 10, 20 * 64 + 5}},
                  {{kIn, 19 * 64, 1000}, {kIn, 69, 2000}}},
        CPaceCase{"UsbHandOversOfOneFrameLeaveTogether",
                  "usb",
                  {{kOut, 100, 4}, {kOut, 600, 8}},
                  {{kOut, 12, 1000}}},
        CPaceCase{"UsbLaterDataWaitsBehindAFullFrame",
                  "usb",
                  {{kOut, 10, 19 * 64}, {kOut, 500, 4}},
                  {{kOut, 19 * 64, 1000}, {kOut, 4, 2000}}},
        CPaceCase{"UsbPiecesInLaterFrames",
                  "usb",
                  {{kOut, 10, 2}, {kOut, 1500, 2}},
                  {{kOut, 2, 1000}, {kOut, 2, 2000}}},
        CPaceCase{"UsbDirectionsHaveTheirOwnFrames",
                  "usb",
                  {{kIn, 10, 19 * 64}, {kOut, 10, 4}},
                  {{kIn, 19 * 64, 1000}, {kOut, 4, 1000}}},
        CPaceCase{"UsbNothingToSend", "usb", {{kOut, 10, 0}}, {}}),
    [](const ::testing::TestParamInfo<CPaceCase>& param) { return param.param.m_szName; });

}  // namespace
