// The window's size and place on the screen: the largest font size at which the whole window,
// frame included, fits the screen's available area, and a place inside that area.
#include <gtest/gtest.h>

#include <ostream>

#include "tests/ui/DialogFixture.h"
#include "ui/WindowPlacement.h"

namespace corvanel::test {
namespace {

// The client size of the operator window at a font's pixel size, as measured with two fonts:
// IPAPGothic grows 58 pixels in height a pixel of size, Noto Sans CJK JP (its lines are taller)
// 77; a menu bar of about 1.5 lines on top.
CPixelSize IpaWindow(int size) {
    return {size * 42 + 7, size * 58 + 21};
}
CPixelSize NotoWindow(int size) {
    return {size * 54 + 9, size * 77 + 13};
}

struct CFitCase {
    const char* name;
    CPixelSize (*fnWindow)(int);
    CFrameMargins frame;
    CPixelSize available;
    int nSize;
    friend void PrintTo(const CFitCase& c, std::ostream* os) { *os << c.name; }
};

class CFitFontSizeTest : public ::testing::TestWithParam<CFitCase> {};

TEST_P(CFitFontSizeTest, LargestSizeAtWhichTheFramedWindowFits) {
    const CFitCase& c = GetParam();
    const int size = FitFontSize(12, c.fnWindow, c.frame, c.available);
    EXPECT_EQ(size, c.nSize);
    if (size > SmallestFontSize(12)) {
        const CPixelSize window = c.fnWindow(size);
        EXPECT_LE(window.cy + c.frame.top + c.frame.bottom, c.available.cy);
        EXPECT_LE(window.cx + c.frame.left + c.frame.right, c.available.cx);
    }
}

constexpr CFrameMargins kGnome{2, 38, 2, 2};
constexpr CFrameMargins kThin{1, 20, 1, 1};

INSTANTIATE_TEST_SUITE_P(
    Cases, CFitFontSizeTest,
    ::testing::Values(
        // Room enough: the size the layout was designed with, never larger.
        CFitCase{"FullHdKeepsTheDesignSize", NotoWindow, kGnome, {1920, 1053}, 12},
        // 1366 x 768 under a top bar of 32: 736 pixels of height, the title bar's 38 in them.
        CFitCase{"IpaUnderGnomeTopBar", IpaWindow, kGnome, {1366, 736}, 11},
        CFitCase{"NotoUnderGnomeTopBar", NotoWindow, kGnome, {1366, 736}, 8},
        CFitCase{"IpaOnAWholeSmallScreen", IpaWindow, kThin, {1366, 768}, 12},
        CFitCase{"NotoOnAWholeSmallScreen", NotoWindow, kThin, {1366, 768}, 9},
        // The frame counts: a window that fits without its title bar does not fit.
        CFitCase{"TitleBarMakesTheDifference", IpaWindow, {0, 40, 0, 0}, {1366, 728}, 11},
        CFitCase{"WidthCountsToo", NotoWindow, kGnome, {500, 2000}, 9},
        // Nothing fits: the smallest size, two thirds of the design size.
        CFitCase{"NothingFits", NotoWindow, kGnome, {640, 480}, 8}),
    CByName());

TEST(FrameForFittingTest, AtLeastATitleBarEvenBeforeTheWindowManagerSaysSo) {
    const CFrameMargins none = FrameForFitting({});
    EXPECT_EQ(none.top, 38);
    EXPECT_EQ(none.left + none.right, 4);
    const CFrameMargins large = FrameForFitting({5, 50, 6, 7});
    EXPECT_EQ(large.left, 5);
    EXPECT_EQ(large.top, 50);
    EXPECT_EQ(large.right, 6);
    EXPECT_EQ(large.bottom, 7);
}

struct CPlaceCase {
    const char* name;
    CPixelSize client;
    CPixelRect available;
    CPixelRect expected;
    friend void PrintTo(const CPlaceCase& c, std::ostream* os) { *os << c.name; }
};

class CPlaceWindowTest : public ::testing::TestWithParam<CPlaceCase> {};

TEST_P(CPlaceWindowTest, FrameInsideTheAvailableArea) {
    const CPlaceCase& c = GetParam();
    const CPixelRect place = PlaceWindow(c.client, kGnome, c.available);
    EXPECT_EQ(place.x, c.expected.x);
    EXPECT_EQ(place.y, c.expected.y);
    EXPECT_EQ(place.cx, c.client.cx);
    EXPECT_EQ(place.cy, c.client.cy);
    // The title bar is never above or left of the area.
    EXPECT_GE(place.y - kGnome.top, c.available.y);
    EXPECT_GE(place.x - kGnome.left, c.available.x);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CPlaceWindowTest,
    ::testing::Values(
        // Frame 515 x 744 centred in 1366 x 768: the client 38 below the frame's top.
        CPlaceCase{"Centred", {511, 704}, {0, 0, 1366, 768}, {427, 50, 0, 0}},
        CPlaceCase{"BelowATopBar", {511, 600}, {0, 32, 1366, 736}, {427, 118, 0, 0}},
        CPlaceCase{"ExactFit", {511, 696}, {0, 32, 1366, 736}, {427, 70, 0, 0}},
        CPlaceCase{"BesideALeftPanel", {511, 600}, {64, 0, 1302, 768}, {459, 102, 0, 0}},
        // Larger than the area: its title bar stays at the area's top, its left edge in it.
        CPlaceCase{"TallerThanTheArea", {657, 937}, {0, 27, 1366, 741}, {354, 65, 0, 0}},
        CPlaceCase{"WiderThanTheArea", {900, 500}, {100, 0, 800, 600}, {102, 68, 0, 0}},
        CPlaceCase{"SecondScreen", {511, 704}, {1920, 0, 1366, 768}, {2347, 50, 0, 0}}),
    CByName());

}  // namespace
}  // namespace corvanel::test
