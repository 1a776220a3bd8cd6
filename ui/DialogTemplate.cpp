/*
 * Keeps the main window, the about box and the menu as constant tables and derives two things from
 * them: the Tab order and the horizontal base unit at which the texts fit. The accessors hand out
 * references to these tables, which last for the whole program and hold no changing state. For the
 * fit, RequiredBaseX walks a template's controls and NeededWidth measures each text line by line
 * through the caller's width function. The result depends only on the table, the starting unit and
 * that function.
 */
#include "ui/DialogTemplate.h"

#include <algorithm>
#include <string>

#include "ui/ControlIds.h"

namespace {

// Template 102, in its order; the Tab key follows it among the controls that take focus.
// Texts exactly as the template holds them ("\n" breaks a line, "　" is U+3000).
constexpr CControlTemplate kMainControls[] = {
    {IDC_COM_PORT, EControlKind::DropDownList, nullptr, 43, 113, 224, 109},
    {IDC_FIRMWARE_UPDATE, EControlKind::Button, "&ファームウェアアップデートボタン", 43, 160, 224,
     18},
    {ID_DIALOG_OK, EControlKind::DefaultButton, "アプリケーション終了ボタン", 43, 395, 224, 18},
    {IDC_LOG, EControlKind::LogPane, nullptr, 7, 326, 277, 64},
    {IDC_PROGRESS, EControlKind::ProgressBar, "Progress1", 7, 418, 277, 7},
    {IDC_COM_PORT_LABEL, EControlKind::Static, "接続先：", 15, 115, 27, 8},
    {IDC_VERSION_REGISTRATION, EControlKind::Button, "バージョン登録変更ボタン", 43, 303, 224, 18},
    {IDC_REGISTRATION_LABEL, EControlKind::Static, "接続先：", 15, 258, 27, 8},
    {1058, EControlKind::Static,
     "ファームウェアアップデートボタンを押して、バージョンアップを実行してください。", 18, 148, 266,
     9},
    {1054, EControlKind::Static,
     "ステージコントローラの「F1」キーを押しながら「Restart」キーを押し、フロントパネルの\nLEDが指"
     "定のパターンになったことを確認してください。",
     18, 37, 266, 18},
    {1060, EControlKind::Static,
     "更新終了後、Restartキーを押してコントローラを再起動してください。\n再起動後、Initializatoon表"
     "示が表示された場合、手順ステップ5・6を実施してください。",
     18, 198, 266, 17},
    {1056, EControlKind::Static,
     "接続先から「Stage Controller Usb Cdc "
     "Port(COM*)」の接続先名を選択してください。\n「(COM*)」の*"
     "にはポート番号が入ります。（例：COM1）\n※ファームウェアアップデートモードでは、通常モード（LO"
     "CAL・REMOTE・TEACH・パラメータ\n　 モード）とは接続先名は同じですがポート番号が異なります。",
     18, 76, 266, 34},
    {1062, EControlKind::Static,
     "接続先から「Stage Controller Usb Cdc "
     "Port(COM*)」の接続先名を選択してください。\n「(COM*)」の*"
     "にはポート番号が入ります。（例：COM1）",
     18, 235, 266, 20},
    {1064, EControlKind::Static, "バージョン登録変更ボタンを実行してください。", 18, 289, 266, 10},
    {1053, EControlKind::Static, "■ステップ1　　ファームウェアアップデートモード移行", 7, 24, 261,
     10},
    {1055, EControlKind::Static, "■ステップ2　　ファームウェアアップデート接続先設定", 7, 63, 260,
     10},
    {1057, EControlKind::Static, "■ステップ3　　ファームウェアアップデート", 7, 135, 261, 10},
    {1059, EControlKind::Static, "■ステップ4　　ステージコントローラRestart実行", 7, 185, 263, 10},
    {1061, EControlKind::Static, "■ステップ5　　バージョン登録変更接続先設定", 7, 222, 262, 10},
    {1063, EControlKind::Static, "■ステップ6　　バージョン登録変更", 7, 278, 261, 10},
    {1052, EControlKind::Static,
     "ファームウェア「01.033」へのバージョンアップを開始します。下記のステップで作業してください。",
     7, 7, 277, 9},
    {IDC_REGISTRATION_PORT, EControlKind::DropDownList, nullptr, 43, 256, 224, 111},
};

// The template's font; its caption is replaced by string 32784 when the window opens.
constexpr const char* kTemplateFont = "ＭＳ Ｐゴシック";
constexpr int kTemplatePointSize = 9;

// Each list's "接続先：" label, which names it for screen readers.
constexpr CLabelTemplate kMainLabels[] = {{IDC_COM_PORT_LABEL, IDC_COM_PORT},
                                          {IDC_REGISTRATION_LABEL, IDC_REGISTRATION_PORT}};

constexpr CDialogTemplate kMainWindow{"BrindlecastingFV01.033",
                                      kTemplateFont,
                                      kTemplatePointSize,
                                      292,
                                      430,
                                      kMainControls,
                                      kMainLabels};

// Several about box controls share this number, so it cannot be used to find one of them.
constexpr int kStatic = -1;

// Template 100, in its order.
constexpr CControlTemplate kAboutControls[] = {
    {kStatic, EControlKind::CenteredStatic, "BrindlecastFV01.033", 7, 99, 162, 8},
    {kStatic, EControlKind::CenteredStatic, kLegalNotice, 7, 139, 162, 8},
    {ID_DIALOG_OK, EControlKind::DefaultButton, "OK", 62, 155, 50, 14},
    {kStatic, EControlKind::CenteredStatic, "アップデートバージョン：01.033", 7, 112, 162, 9},
    {kStatic, EControlKind::CenteredStatic, "更新日：2021/05/10", 7, 126, 162, 9},
    {kStatic, EControlKind::Picture, nullptr, 30, 7, 114, 81},
};

// No labels are given, so the template's label span stays empty.
constexpr CDialogTemplate kAboutBox{"バージョン情報", kTemplateFont, kTemplatePointSize, 176, 176,
                                    kAboutControls};

constexpr CMenuItemTemplate kHelpItems[] = {{ID_VERSION_INFO, "&バージョン情報"}};
constexpr CMenuTemplate kMainMenu{"&ヘルプ", kHelpItems};

// Room a push button needs beside its text, in horizontal base units.
constexpr int kButtonMargin = 4;

// The widest line of a control's text in pixels, with the room its kind needs.
int NeededWidth(const CControlTemplate& control, int baseX, const FnLineWidth& fnWidth) {
    // The text must not be null here, as a std::string cannot be built from a null pointer;
    // RequiredBaseX skips such controls first.
    std::string text = control.pszText;
    const bool button =
        control.eKind == EControlKind::Button || control.eKind == EControlKind::DefaultButton;
    if (button) {
        std::erase(text, '&');
    }
    int widest = 0;
    std::string_view rest = text;
    for (;;) {
        // On the last line find gives npos, and substr(0, npos) then takes all that is left, so
        // text without a break is measured once, whole.
        const std::size_t end = rest.find('\n');
        widest = std::max(widest, fnWidth(rest.substr(0, end)));
        if (end == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(end + 1);
    }
    // The button margin is reckoned at the font's own base unit, not the widened one: with baseX 7
    // it adds 28 pixels. Other kinds get one spare pixel.
    return widest + (button ? kButtonMargin * baseX : 1);
}

}  // namespace

const CDialogTemplate& MainWindowTemplate() {
    return kMainWindow;
}

const CDialogTemplate& AboutBoxTemplate() {
    return kAboutBox;
}

const CMenuTemplate& MainMenuTemplate() {
    return kMainMenu;
}

std::vector<int> TabOrder(const CDialogTemplate& dialogTemplate) {
    std::vector<int> order;
    for (const CControlTemplate& control : dialogTemplate.controls) {
        // Table order decides, not screen position: in the main window IDC_REGISTRATION_PORT comes
        // last, after the IDC_VERSION_REGISTRATION button that stands below it.
        if (IsTabStop(control.eKind)) {
            order.push_back(control.nId);
        }
    }
    return order;
}

int RequiredBaseX(const CDialogTemplate& dialogTemplate, int baseX, const FnLineWidth& fnWidth) {
    // Starting from baseX means the result can widen the window but never narrow it.
    int required = baseX;
    for (const CControlTemplate& control : dialogTemplate.controls) {
        // Drop-down lists have no template text, so their entries play no part in the fit. The
        // width check also keeps the division below from dividing by zero.
        if (control.pszText == nullptr || control.cx <= 0 ||
            control.eKind == EControlKind::ProgressBar) {
            continue;
        }
        // Smallest base width at which cx units hold the text: cx * base / 4 >= needed.
        const int needed = NeededWidth(control, baseX, fnWidth);
        // Adding cx - 1 makes the integer division round up. For cx 27 and 50 pixels needed, (200
        // + 26) / 27 gives 8, and 27 units then span 54 pixels; at 7 they would span only 47. The
        // largest demand of a single control sets the unit for the whole window.
        required = std::max(required, (needed * 4 + control.cx - 1) / control.cx);
    }
    return required;
}
