// The window is built from the shared template table at run time: one source for the layout
// and texts of both views, without a resource script to keep in step with it.
#include "ui/win32/DialogTemplateWin32.h"

#include <commctrl.h>

#include <algorithm>
#include <array>

#include "app/win32/WideTextWin32.h"

namespace {

constexpr std::array<const wchar_t*, 3> kFallbackFaces = {L"MS UI Gothic", L"Yu Gothic UI",
                                                          L"Meiryo UI"};

// The predefined control classes of a dialog template, by ordinal.
constexpr WORD kButtonClass = 0x0080;
constexpr WORD kEditClass = 0x0081;
constexpr WORD kStaticClass = 0x0082;
constexpr WORD kComboBoxClass = 0x0085;

}  // namespace

CWindowFontChoice MeasureWindowFont(const CDialogTemplate& dialogTemplate, const std::wstring& face,
                                    int points) {
    CWindowFontChoice choice{face, points, 0, 0};
    HDC dc = GetDC(nullptr);
    LOGFONTW wanted{};
    wanted.lfHeight = -MulDiv(points, GetDeviceCaps(dc, LOGPIXELSY), 72);
    wanted.lfCharSet = SHIFTJIS_CHARSET;
    face.copy(wanted.lfFaceName, LF_FACESIZE - 1);
    HFONT font = CreateFontIndirectW(&wanted);
    HGDIOBJ old = SelectObject(dc, font);
    SIZE letters{};
    GetTextExtentPoint32W(dc, L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", 52,
                          &letters);
    choice.nBaseX = (letters.cx + 26) / 52;
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    choice.nBaseY = metrics.tmHeight;
    choice.nRequiredBaseX =
        RequiredBaseX(dialogTemplate, choice.nBaseX, [dc](std::string_view line) {
            const std::wstring wide = WideFromUtf8(line);
            SIZE size{};
            GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &size);
            return static_cast<int>(size.cx);
        });
    SelectObject(dc, old);
    DeleteObject(font);
    ReleaseDC(nullptr, dc);
    return choice;
}

namespace {

/// Appends to a template under construction, keeping the alignments it needs.
class CTemplateWriter {
  public:
    void Word(WORD value) { m_words.push_back(value); }
    void Dword(DWORD value) {
        Word(LOWORD(value));
        Word(HIWORD(value));
    }
    void Text(const std::wstring& text) {
        m_words.insert(m_words.end(), text.begin(), text.end());
        Word(0);
    }
    void Ordinal(WORD value) {
        Word(0xFFFF);
        Word(value);
    }
    void AlignDword() {
        if (m_words.size() % 2 != 0) {
            Word(0);
        }
    }
    std::vector<WORD> Take() { return std::move(m_words); }

  private:
    std::vector<WORD> m_words;
};

/// The controls in the order they are made: the template's, but each label just before the
/// control it names. Screen readers name a list by the static text made before it; statics
/// take no focus, so the Tab order stays the template's.
std::vector<CControlTemplate> CreationOrder(const CDialogTemplate& dialogTemplate) {
    const auto labelOf = [&](int id) -> const CControlTemplate* {
        for (const CLabelTemplate& label : dialogTemplate.labels) {
            if (label.nControl == id) {
                for (const CControlTemplate& control : dialogTemplate.controls) {
                    if (control.nId == label.nLabel) {
                        return &control;
                    }
                }
            }
        }
        return nullptr;
    };
    const auto isLabel = [&](int id) {
        return std::any_of(dialogTemplate.labels.begin(), dialogTemplate.labels.end(),
                           [id](const CLabelTemplate& label) { return label.nLabel == id; });
    };
    std::vector<CControlTemplate> order;
    for (const CControlTemplate& control : dialogTemplate.controls) {
        if (isLabel(control.nId)) {
            continue;
        }
        if (const CControlTemplate* label = labelOf(control.nId)) {
            order.push_back(*label);
        }
        order.push_back(control);
    }
    return order;
}

short Widen(int du, const CWindowFontChoice& font, bool roundUp) {
    const int num = du * font.nRequiredBaseX;
    return static_cast<short>(roundUp ? (num + font.nBaseX - 1) / font.nBaseX
                                      : (num + font.nBaseX / 2) / font.nBaseX);
}

struct CControlStyle {
    DWORD dwStyle;
    WORD nClass;  ///< an ordinal, or 0 for the progress bar's class name
};

CControlStyle StyleOf(const CControlTemplate& control) {
    switch (control.eKind) {
        case EControlKind::Static:
            return {SS_LEFT | WS_GROUP, kStaticClass};
        case EControlKind::CenteredStatic:
            return {SS_CENTER | SS_NOPREFIX | WS_GROUP, kStaticClass};
        case EControlKind::Picture:
            return {SS_BITMAP, kStaticClass};
        case EControlKind::Button:
            return {BS_PUSHBUTTON | BS_MULTILINE | WS_TABSTOP, kButtonClass};
        case EControlKind::DefaultButton:
            return {BS_DEFPUSHBUTTON | BS_MULTILINE | WS_TABSTOP | WS_GROUP, kButtonClass};
        case EControlKind::DropDownList:
            // Not CBS_SORT: the dialog gives the entries in the order it wants them shown.
            return {CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, kComboBoxClass};
        case EControlKind::LogPane:
            return {ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | ES_WANTRETURN | WS_BORDER |
                        WS_VSCROLL,
                    kEditClass};
        case EControlKind::ProgressBar:
            return {0, 0};
    }
    return {0, kStaticClass};
}

}  // namespace

CWindowFontChoice ChooseWindowFont(const CDialogTemplate& dialogTemplate, int points) {
    const std::wstring templateFace = WideFromUtf8(dialogTemplate.pszFontName);
    const CWindowFontChoice own = MeasureWindowFont(dialogTemplate, templateFace, points);
    if (own.nRequiredBaseX == own.nBaseX) {
        return own;
    }
    for (const wchar_t* face : kFallbackFaces) {
        const CWindowFontChoice other = MeasureWindowFont(dialogTemplate, face, points);
        if (other.nRequiredBaseX == other.nBaseX) {
            return other;
        }
    }
    return own;
}

std::vector<WORD> BuildDialogTemplate(const CDialogTemplate& dialogTemplate,
                                      const CWindowFontChoice& font, DWORD style, DWORD exStyle,
                                      const wchar_t* windowClass) {
    CTemplateWriter out;
    out.Word(1);       // dlgVer
    out.Word(0xFFFF);  // signature: DLGTEMPLATEEX
    out.Dword(0);      // helpID
    out.Dword(exStyle);
    out.Dword(style | DS_SETFONT);
    out.Word(static_cast<WORD>(dialogTemplate.controls.size()));
    out.Word(0);  // x
    out.Word(0);  // y
    out.Word(static_cast<WORD>(Widen(dialogTemplate.cx, font, true)));
    out.Word(static_cast<WORD>(dialogTemplate.cy));
    out.Word(0);  // no menu: it is made from the shared table when the window opens
    if (windowClass != nullptr) {
        out.Text(windowClass);
    } else {
        out.Word(0);
    }
    out.Text(WideFromUtf8(dialogTemplate.pszCaption));
    out.Word(static_cast<WORD>(font.nPointSize));
    out.Word(FW_NORMAL);
    out.Word(MAKEWORD(FALSE, SHIFTJIS_CHARSET));  // italic, charset
    out.Text(font.strFace);

    for (const CControlTemplate& control : CreationOrder(dialogTemplate)) {
        out.AlignDword();
        const CControlStyle kind = StyleOf(control);
        out.Dword(0);  // helpID
        out.Dword(0);  // exStyle
        out.Dword(WS_CHILD | WS_VISIBLE | kind.dwStyle);
        const short x = Widen(control.x, font, false);
        out.Word(static_cast<WORD>(x));
        out.Word(static_cast<WORD>(control.y));
        out.Word(static_cast<WORD>(Widen(control.x + control.cx, font, true) - x));
        out.Word(static_cast<WORD>(control.cy));
        out.Dword(static_cast<DWORD>(control.nId));
        if (kind.nClass != 0) {
            out.Ordinal(kind.nClass);
        } else {
            out.Text(PROGRESS_CLASSW);
        }
        if (control.eKind == EControlKind::Picture) {
            out.Word(0);  // the picture is set when the box opens, centred on its place
        } else {
            out.Text(control.pszText != nullptr ? WideFromUtf8(control.pszText) : std::wstring());
        }
        out.Word(0);  // no creation data
    }
    return out.Take();
}

SIZE TemplateClientSize(const CDialogTemplate& dialogTemplate, const CWindowFontChoice& font) {
    // As the dialog manager rounds: MulDiv of the units by the base units.
    return SIZE{MulDiv(Widen(dialogTemplate.cx, font, true), font.nBaseX, 4),
                MulDiv(dialogTemplate.cy, font.nBaseY, 8)};
}

HMENU BuildMenu(const CMenuTemplate& menu) {
    HMENU bar = CreateMenu();
    HMENU popup = CreatePopupMenu();
    for (const CMenuItemTemplate& item : menu.items) {
        AppendMenuW(popup, MF_STRING, static_cast<UINT_PTR>(item.nId),
                    WideFromUtf8(item.pszText).c_str());
    }
    AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(popup),
                WideFromUtf8(menu.pszPopup).c_str());
    return bar;
}
