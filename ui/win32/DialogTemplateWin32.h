#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "ui/DialogTemplate.h"

/// The font a window is made with, and how much wider than its own dialog units the layout is
/// drawn so that every text of the template fits (1/1: not at all).
struct CWindowFontChoice {
    std::wstring strFace;
    int nPointSize = 9;
    int nBaseX = 0;          ///< the font's own horizontal base unit, in pixels
    int nBaseY = 0;          ///< its vertical base unit: the font's height
    int nRequiredBaseX = 0;  ///< the one at which every text fits (>= nBaseX)
};

/// The base units of `face` at `points` as the dialog manager takes them, and the widening the
/// texts of `dialogTemplate` need in it.
CWindowFontChoice MeasureWindowFont(const CDialogTemplate& dialogTemplate, const std::wstring& face,
                                    int points);

/// At `points`: the template's font when every text fits in it; else the first of the usual
/// Japanese UI fonts of Windows ("MS UI Gothic", "Yu Gothic UI", "Meiryo UI") in which they
/// do; else the template's font with the layout widened evenly until they fit, as the Linux
/// window does. The system's font substitution applies to every name.
CWindowFontChoice ChooseWindowFont(const CDialogTemplate& dialogTemplate, int points);

/// The client size in pixels of `dialogTemplate` made in `font`.
SIZE TemplateClientSize(const CDialogTemplate& dialogTemplate, const CWindowFontChoice& font);

/// An in-memory DLGTEMPLATEEX of `dialogTemplate` in `font` (x positions and widths widened as
/// the choice says), for DialogBoxIndirectParamW. `windowClass`: a registered dialog class of
/// the window's own, or null for the system's. The hidden, inert controls of the old template
/// are not made: the dialog logic holds their values.
std::vector<WORD> BuildDialogTemplate(const CDialogTemplate& dialogTemplate,
                                      const CWindowFontChoice& font, DWORD style, DWORD exStyle,
                                      const wchar_t* windowClass);

/// The menu bar of `menu` (its popup and items); the caller owns it.
HMENU BuildMenu(const CMenuTemplate& menu);
