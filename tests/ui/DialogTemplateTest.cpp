// The template table both views build their window from, and the widening that keeps every
// text whole in a font with wider glyphs than the template was laid out with.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

#include "tests/ui/DialogFixture.h"
#include "ui/ControlIds.h"
#include "ui/DialogTemplate.h"

namespace {

using corvanel::test::CByName;

TEST(DialogTemplateTest, MainWindowTabOrderAndMenu) {
    const CDialogTemplate& window = MainWindowTemplate();
    EXPECT_EQ(window.cx, 292);
    EXPECT_EQ(window.cy, 430);
    EXPECT_STREQ(window.pszFontName, "ＭＳ Ｐゴシック");
    EXPECT_EQ(window.nPointSize, 9);
    // The controls that take the focus, in template order: the Tab key's order.
    std::vector<int> tabStops;
    std::set<int> ids;
    for (const CControlTemplate& control : window.controls) {
        EXPECT_TRUE(ids.insert(control.nId).second) << control.nId;
        if (control.eKind == EControlKind::Button || control.eKind == EControlKind::DefaultButton ||
            control.eKind == EControlKind::DropDownList) {
            tabStops.push_back(control.nId);
        }
    }
    EXPECT_EQ(tabStops, (std::vector<int>{IDC_COM_PORT, IDC_FIRMWARE_UPDATE, ID_DIALOG_OK,
                                          IDC_VERSION_REGISTRATION, IDC_REGISTRATION_PORT}));
    EXPECT_EQ(TabOrder(window), tabStops);
    const CMenuTemplate& menu = MainMenuTemplate();
    EXPECT_STREQ(menu.pszPopup, "&ヘルプ");
    ASSERT_EQ(menu.items.size(), 1u);
    EXPECT_EQ(menu.items[0].nId, ID_VERSION_INFO);
    EXPECT_STREQ(menu.items[0].pszText, "&バージョン情報");
    EXPECT_STREQ(AboutBoxTemplate().pszCaption, "バージョン情報");
}

constexpr CControlTemplate kControls[] = {
    {10, EControlKind::Static, "abcd\nab", 0, 0, 8, 16},
    {12, EControlKind::ProgressBar, "Progress1", 0, 40, 4, 8},
    {13, EControlKind::DropDownList, nullptr, 0, 50, 4, 50},
};
constexpr CDialogTemplate kSmall{"t", "f", 9, 60, 60, kControls};

/// Each byte of a line `glyph` pixels wide; the lines measured go to `*measured`.
FnLineWidth Monospaced(int glyph, std::set<std::string>* measured) {
    return [glyph, measured](std::string_view line) {
        measured->insert(std::string(line));
        return static_cast<int>(line.size()) * glyph;
    };
}

struct CWideningCase {
    const char* name;
    int nGlyphWidth;
    int nBaseX;
    int nExpected;
};

class CRequiredBaseXTest : public ::testing::TestWithParam<CWideningCase> {};

// "abcd", the widest line, needs 4w + 1 pixels in 8 units: base >= (4w + 1) / 2.
TEST_P(CRequiredBaseXTest, WidensOnlyWhereALineWouldBeCut) {
    std::set<std::string> measured;
    EXPECT_EQ(
        RequiredBaseX(kSmall, GetParam().nBaseX, Monospaced(GetParam().nGlyphWidth, &measured)),
        GetParam().nExpected);
    // Each line alone; no text for the progress bar or a list.
    EXPECT_EQ(measured, (std::set<std::string>{"abcd", "ab"}));
}

INSTANTIATE_TEST_SUITE_P(Cases, CRequiredBaseXTest,
                         ::testing::Values(CWideningCase{"Fits", 1, 6, 6},
                                           CWideningCase{"TooWide", 5, 6, 11}),
                         CByName());

TEST(RequiredBaseXTest, AButtonNeedsRoomBesideItsTextButNoneForItsMnemonic) {
    static constexpr CControlTemplate button[] = {
        {1, EControlKind::Button, "&abcdefgh", 0, 0, 40, 14}};
    const CDialogTemplate dialog{"t", "f", 9, 60, 60, button};
    std::set<std::string> measured;
    // 8 glyphs of 10 pixels and 4 base units of 6 pixels in 40 units: (80 + 24) / 10, rounded up.
    EXPECT_EQ(RequiredBaseX(dialog, 6, Monospaced(10, &measured)), 11);
    EXPECT_EQ(measured, (std::set<std::string>{"abcdefgh"}));
}

}  // namespace
