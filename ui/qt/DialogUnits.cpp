#include "ui/qt/DialogUnits.h"

#include <QFontMetrics>
#include <QString>
#include <QStringList>
#include <algorithm>

#include "ui/qt/DialogTemplate.h"

namespace {

// Room a push button needs beside its text, in horizontal base units.
constexpr int kButtonMargin = 4;

// The widest line of a control's text in pixels, with the room its kind needs.
int NeededWidth(const QFontMetrics& metrics, const CControlTemplate& control, int baseX) {
    QString text = QString::fromUtf8(control.pszText);
    const bool button =
        control.eKind == EControlKind::Button || control.eKind == EControlKind::DefaultButton;
    if (button) {
        text.remove(QLatin1Char('&'));
    }
    int widest = 0;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        widest = std::max(widest, metrics.horizontalAdvance(line));
    }
    return widest + (button ? kButtonMargin * baseX : 1);
}

}  // namespace

CDialogUnits CDialogUnits::FromFont(const QFont& font) {
    const QFontMetrics metrics(font);
    const int width = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return CDialogUnits((width + 26) / 52, metrics.height());
}

CDialogUnits CDialogUnits::ForTemplate(const QFont& font, const CDialogTemplate& dialogTemplate) {
    const CDialogUnits units = FromFont(font);
    const QFontMetrics metrics(font);
    int baseX = units.m_nBaseX;
    for (const CControlTemplate& control : dialogTemplate.controls) {
        if (control.pszText == nullptr || control.cx <= 0 ||
            control.eKind == EControlKind::ProgressBar) {
            continue;
        }
        // Smallest base width at which cx units hold the text: cx * base / 4 >= needed.
        const int needed = NeededWidth(metrics, control, units.m_nBaseX);
        baseX = std::max(baseX, (needed * 4 + control.cx - 1) / control.cx);
    }
    return CDialogUnits(baseX, units.m_nBaseY);
}

int CDialogUnits::Scale(int value, int numerator, int denominator) {
    const long long product = static_cast<long long>(value) * numerator;
    const long long half = denominator / 2;
    const long long rounded =
        product >= 0 ? (product + half) / denominator : -((-product + half) / denominator);
    return static_cast<int>(rounded);
}
