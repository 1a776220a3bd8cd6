#pragma once

#include <cstdio>

/// A one-line progress bar for a terminal: "[#########...........]  42%". Does nothing when
/// turned off, so callers need not ask whether the stream is a terminal.
class CProgressBar {
  public:
    CProgressBar(std::FILE* out, bool enabled) : m_pOut(out), m_bEnabled(enabled) {}
    ~CProgressBar() { Clear(); }
    CProgressBar(const CProgressBar&) = delete;
    CProgressBar& operator=(const CProgressBar&) = delete;

    /// Draws the bar at `percent` (clamped to 0..100).
    void Show(int percent);
    /// Removes the bar from the line, so that other output can take it.
    void Clear();
    /// Draws the bar again after Clear(), when one was shown.
    void Redraw();
    /// Removes the bar and forgets it: Redraw() draws nothing until the next Show().
    void End();

    /// The bar's text for `percent`, without the line control characters.
    static void Format(int percent, char* line, std::size_t size);

  private:
    std::FILE* m_pOut;
    bool m_bEnabled;
    bool m_bShown = false;
    int m_nPercent = -1;
};
