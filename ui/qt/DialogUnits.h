#pragma once

#include <QFont>
#include <QRect>

struct CDialogTemplate;

/// Dialog units to pixels, as the platform's dialog manager turns a template into a window:
/// a horizontal unit is a quarter of the font's average character width, a vertical unit an
/// eighth of its height. The layout thus follows the window's font and the screen's scaling.
class CDialogUnits {
  public:
    /// Base units of `font`: the width of "A…Za…z" divided by 52 (rounded), and its height.
    static CDialogUnits FromFont(const QFont& font);
    /// The units of `font`, widened where a text of `dialogTemplate` would not fit its place:
    /// a font with wider glyphs than the template was laid out with (full-width punctuation)
    /// widens the whole window evenly instead of cutting texts off.
    static CDialogUnits ForTemplate(const QFont& font, const CDialogTemplate& dialogTemplate);
    CDialogUnits(int baseX, int baseY) : m_nBaseX(baseX), m_nBaseY(baseY) {}

    int X(int du) const { return Scale(du, m_nBaseX, 4); }
    int Y(int du) const { return Scale(du, m_nBaseY, 8); }
    /// A template rectangle in pixels.
    QRect Rect(int x, int y, int cx, int cy) const { return QRect(X(x), Y(y), X(cx), Y(cy)); }

    int BaseX() const { return m_nBaseX; }
    int BaseY() const { return m_nBaseY; }

  private:
    /// value × numerator / denominator, rounded half away from zero.
    static int Scale(int value, int numerator, int denominator);

    int m_nBaseX;
    int m_nBaseY;
};
