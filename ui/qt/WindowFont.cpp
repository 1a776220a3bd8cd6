#include "ui/qt/WindowFont.h"

#include <QApplication>
#include <QFontDatabase>
#include <QStringList>

namespace {

// In order of preference. IPAPGothic has the metrics of the template's font, so the window
// keeps the proportions it was laid out with; Noto Sans CJK JP is Debian's default Japanese
// font (its line height is larger, so the window grows taller).
const char* const kPreferredFamilies[] = {"IPAPGothic", "Noto Sans CJK JP", "IPAexGothic",
                                          "TakaoPGothic", "VL PGothic"};

constexpr int kPointSize = 9;

}  // namespace

bool HasJapaneseFont() {
    return !QFontDatabase::families(QFontDatabase::Japanese).isEmpty();
}

QFont ChooseWindowFont() {
    const QStringList installed = QFontDatabase::families();
    for (const char* family : kPreferredFamilies) {
        if (installed.contains(QString::fromUtf8(family), Qt::CaseInsensitive)) {
            QFont font(QString::fromUtf8(family));
            font.setPointSize(kPointSize);
            return font;
        }
    }
    // Any other font that writes Japanese, as fontconfig lists them.
    const QStringList japanese = QFontDatabase::families(QFontDatabase::Japanese);
    for (const QString& family : japanese) {
        if (!QFontDatabase::isPrivateFamily(family)) {
            QFont font(family);
            font.setPointSize(kPointSize);
            return font;
        }
    }
    QFont font = QApplication::font();
    font.setPointSize(kPointSize);
    return font;
}
