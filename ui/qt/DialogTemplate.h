#pragma once

#include <span>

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

/// A dialog template: its size in dialog units and its controls in tab order.
struct CDialogTemplate {
    int cx;
    int cy;
    std::span<const CControlTemplate> controls;
};

/// Template 102: the operator window's visible controls (the hidden ones live in the dialog
/// logic as values).
const CDialogTemplate& MainWindowTemplate();
/// Template 100: the version-information box.
const CDialogTemplate& AboutBoxTemplate();

/// The about box's legal-notice line.
inline constexpr const char* kLegalNotice = "© 2021–2026 CorvanelGUI developers";
