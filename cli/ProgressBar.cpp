/*
 * Draws a one-line progress bar that is overwritten in place and can be taken away for other
 * output. Show remembers the percentage, Clear keeps it so that Redraw can restore the bar, and
 * End forgets it.
 */
#include "cli/ProgressBar.h"

#include <algorithm>

namespace {
constexpr int kWidth = 40;
}  // namespace

void CProgressBar::Format(int percent, char* line, std::size_t size) {
    const int clamped = std::clamp(percent, 0, 100);
    // Integer division rounds down: 42 fills 16 of 40 cells, 99 fills 39, and only 100 fills the
    // bar.
    const int filled = clamped * kWidth / 100;
    char bar[kWidth + 1];
    for (int i = 0; i < kWidth; ++i) {
        bar[i] = i < filled ? '#' : '.';
    }
    bar[kWidth] = '\0';
    std::snprintf(line, size, "[%s] %3d%%", bar, clamped);
}

void CProgressBar::Show(int percent) {
    m_nPercent = percent;
    if (!m_bEnabled) {
        return;
    }
    char line[kWidth + 16];
    Format(percent, line, sizeof line);
    std::fprintf(m_pOut, "\r%s", line);
    std::fflush(m_pOut);
    m_bShown = true;
}

void CProgressBar::Clear() {
    if (!m_bEnabled || !m_bShown) {
        return;
    }
    // Carriage return, then erase to the end of the line.
    std::fputs("\r\x1b[K", m_pOut);
    std::fflush(m_pOut);
    m_bShown = false;
}

void CProgressBar::Redraw() {
    if (m_nPercent >= 0) {
        Show(m_nPercent);
    }
}

void CProgressBar::End() {
    Clear();
    m_nPercent = -1;
}
