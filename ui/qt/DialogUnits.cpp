#include "ui/qt/DialogUnits.h"

#include <QFontMetrics>
#include <QString>

#include "ui/DialogTemplate.h"

CDialogUnits CDialogUnits::FromFont(const QFont& font) {
    const QFontMetrics metrics(font);
    const int width = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return CDialogUnits((width + 26) / 52, metrics.height());
}

CDialogUnits CDialogUnits::ForTemplate(const QFont& font, const CDialogTemplate& dialogTemplate) {
    const CDialogUnits units = FromFont(font);
    const QFontMetrics metrics(font);
    const int baseX = RequiredBaseX(dialogTemplate, units.m_nBaseX, [&](std::string_view line) {
        return metrics.horizontalAdvance(
            QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())));
    });
    return CDialogUnits(baseX, units.m_nBaseY);
}

int CDialogUnits::Scale(int value, int numerator, int denominator) {
    const long long product = static_cast<long long>(value) * numerator;
    const long long half = denominator / 2;
    const long long rounded =
        product >= 0 ? (product + half) / denominator : -((-product + half) / denominator);
    return static_cast<int>(rounded);
}
