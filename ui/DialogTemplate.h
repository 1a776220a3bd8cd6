#pragma once

#include <functional>
#include <span>
#include <string_view>
#include <vector>

/// What a control of a dialog template is.
enum class EControlKind {
    Static,          ///< left-aligned text
    CenteredStatic,  ///< centred text
    Picture,         ///< the about box's picture
    Button,
    DefaultButton,  ///< the button Enter presses
    DropDownList,   ///< a port list
    LogPane,        ///< read-only, multi-line, scrolled
    ProgressBar,
};

/// One control: its number, kind, template text (nullptr for none) and its place in dialog
/// units (for a drop-down list, the height is that of the opened list).
struct CControlTemplate {
    int nId;
    EControlKind eKind;
    const char* pszText;
    int x;
    int y;
    int cx;
    int cy;
};

/// A static text that names a control (a list's "接続先："): screen readers name the control by it.
struct CLabelTemplate {
    int nLabel;
    int nControl;
};

/// A dialog template: its caption, font, size in dialog units of that font and its controls in
/// tab order. Both views build their window from it: the one source of layout and texts.
struct CDialogTemplate {
    const char* pszCaption;
    const char* pszFontName;
    int nPointSize;
    int cx;
    int cy;
    std::span<const CControlTemplate> controls;
    std::span<const CLabelTemplate> labels = {};
};

/// An item of a menu: its command number and text (with its '&' mnemonic).
struct CMenuItemTemplate {
    int nId;
    const char* pszText;
};

/// A menu bar with one popup, as menu 129 is.
struct CMenuTemplate {
    const char* pszPopup;
    std::span<const CMenuItemTemplate> items;
};

/// Whether the Tab key visits a control of this kind (a tab stop).
constexpr bool IsTabStop(EControlKind kind) {
    return kind == EControlKind::Button || kind == EControlKind::DefaultButton ||
           kind == EControlKind::DropDownList;
}
/// The tab stops of `dialogTemplate` in the Tab key's order (the template's).
std::vector<int> TabOrder(const CDialogTemplate& dialogTemplate);

/// Template 102: the operator window's visible controls (the hidden ones live in the dialog
/// logic as values).
const CDialogTemplate& MainWindowTemplate();
/// Template 100: the version-information box.
const CDialogTemplate& AboutBoxTemplate();
/// Menu 129: "&ヘルプ" with "&バージョン情報".
const CMenuTemplate& MainMenuTemplate();

/// The width of one line of text in pixels, in the window's font.
using FnLineWidth = std::function<int(std::string_view line)>;

/// The horizontal base unit (pixels per 4 dialog units) at which every text of `dialogTemplate`
/// fits its place: `baseX`, the font's own, or more where a font with wider glyphs than the
/// template was laid out with would cut a text. Widening the whole window evenly keeps the
/// layout and every text whole. Buttons need room beside their text (the '&' takes none).
int RequiredBaseX(const CDialogTemplate& dialogTemplate, int baseX, const FnLineWidth& fnWidth);

/// The about box's legal-notice line.
inline constexpr const char* kLegalNotice = "© 2021–2026 CorvanelGUI developers";
