#include "sim/LinkPacer.h"

#include <gtest/gtest.h>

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

TEST(LinkPacer, IdlePassesAtOnce) {
    const SimTime t0{};
    CLinkPacer pacer(CLinkSetup{}, 115200, t0);
    EXPECT_EQ(pacer.Inbound(t0 + microseconds(5)), t0 + microseconds(5));
    EXPECT_EQ(pacer.Outbound(t0 + microseconds(7)), t0 + microseconds(7));
}

TEST(LinkPacer, UartTakesTenBitsPerByteOneAfterTheOther) {
    const SimTime t0{};
    CLinkPacer pacer(CLinkSetup{CLinkSetup::EKind::Uart, 9600}, 115200, t0);
    EXPECT_EQ(pacer.ByteTime(), nanoseconds(1'041'667));
    // A burst: each byte waits for the one before it.
    SimTime last{};
    for (int i = 0; i < 14; ++i) {
        last = pacer.Inbound(t0);
    }
    EXPECT_EQ(last, t0 + 14 * pacer.ByteTime());
    // A byte handed over after the wire went quiet starts at once.
    EXPECT_EQ(pacer.Inbound(t0 + std::chrono::seconds(1)),
              t0 + std::chrono::seconds(1) + pacer.ByteTime());
    // The other direction has its own wire.
    EXPECT_EQ(pacer.Outbound(t0), t0 + pacer.ByteTime());
}

TEST(LinkPacer, UartWithoutRateTakesTheModesRate) {
    CLinkPacer pacer(CLinkSetup{CLinkSetup::EKind::Uart, 0}, 115200, SimTime{});
    EXPECT_EQ(pacer.ByteTime(), nanoseconds(86'806));
}

TEST(LinkPacer, UsbMovesDataAtTheNextFrame) {
    const SimTime t0{};
    CLinkPacer pacer(CLinkSetup{CLinkSetup::EKind::Usb, 0}, 115200, t0);
    EXPECT_EQ(pacer.Inbound(t0 + microseconds(10)), t0 + microseconds(1000));
    EXPECT_EQ(pacer.Inbound(t0 + microseconds(999)), t0 + microseconds(1000));
    EXPECT_EQ(pacer.Inbound(t0 + microseconds(1000)), t0 + microseconds(2000));
    EXPECT_EQ(pacer.Outbound(t0 + microseconds(2500)), t0 + microseconds(3000));
}

}  // namespace
