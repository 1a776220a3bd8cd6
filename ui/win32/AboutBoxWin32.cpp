#include "ui/win32/AboutBoxWin32.h"

#include "ui/ControlIds.h"
#include "ui/win32/ResourcesWin32.h"

namespace {

constexpr DWORD kBoxStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;

/// The picture control: the only one of the template without text.
const CControlTemplate* PictureOf(const CDialogTemplate& dialogTemplate, int* index) {
    for (std::size_t i = 0; i < dialogTemplate.controls.size(); ++i) {
        if (dialogTemplate.controls[i].eKind == EControlKind::Picture) {
            *index = static_cast<int>(i);
            return &dialogTemplate.controls[i];
        }
    }
    return nullptr;
}

INT_PTR CALLBACK AboutProc(HWND box, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG: {
            // The picture at its own size, centred on the place the template gives it.
            int index = 0;
            const CControlTemplate* place = PictureOf(AboutBoxTemplate(), &index);
            HWND picture = GetWindow(box, GW_CHILD);
            for (int i = 0; picture != nullptr && i < index; ++i) {
                picture = GetWindow(picture, GW_HWNDNEXT);
            }
            auto* bitmap = static_cast<HBITMAP>(LoadImageW(GetModuleHandleW(nullptr),
                                                           MAKEINTRESOURCEW(IDB_ABOUT_PICTURE),
                                                           IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR));
            if (place != nullptr && picture != nullptr && bitmap != nullptr) {
                SendMessageW(picture, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap));
                BITMAP size{};
                GetObjectW(bitmap, sizeof size, &size);
                RECT area{place->x, place->y, place->x + place->cx, place->y + place->cy};
                MapDialogRect(box, &area);
                SetWindowPos(picture, nullptr, (area.left + area.right - size.bmWidth) / 2,
                             (area.top + area.bottom - size.bmHeight) / 2, size.bmWidth,
                             size.bmHeight, SWP_NOZORDER | SWP_NOACTIVATE);
                SetWindowLongPtrW(box, DWLP_USER, reinterpret_cast<LONG_PTR>(bitmap));
            } else if (bitmap != nullptr) {
                DeleteObject(bitmap);
            }
            return TRUE;  // the focus to the OK button, the first tab stop
        }
        case WM_COMMAND:
            if (LOWORD(wParam) == ID_DIALOG_OK || LOWORD(wParam) == ID_DIALOG_CANCEL) {
                EndDialog(box, LOWORD(wParam));
                return TRUE;
            }
            return FALSE;
        case WM_CLOSE:
            EndDialog(box, ID_DIALOG_CANCEL);
            return TRUE;
        case WM_NCDESTROY:
            if (auto* bitmap = reinterpret_cast<HBITMAP>(GetWindowLongPtrW(box, DWLP_USER))) {
                DeleteObject(bitmap);
            }
            return FALSE;
        default:
            return FALSE;
    }
}

}  // namespace

void RunAboutBox(HWND owner, const CWindowFontChoice& font) {
    // The window's font, widened where this box's texts need it.
    const CWindowFontChoice boxFont =
        MeasureWindowFont(AboutBoxTemplate(), font.strFace, font.nPointSize);
    const std::vector<WORD> dialogTemplate =
        BuildDialogTemplate(AboutBoxTemplate(), boxFont, kBoxStyle, 0, nullptr);
    DialogBoxIndirectParamW(GetModuleHandleW(nullptr),
                            reinterpret_cast<LPCDLGTEMPLATEW>(dialogTemplate.data()), owner,
                            &AboutProc, 0);
}
