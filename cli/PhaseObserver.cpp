#include "cli/PhaseObserver.h"

#include <cstdio>

#include "cli/ToolOutput.h"

void CConsoleObserver::OnLog(const std::string& text) {
    // The bar stays below the log: taken away for the text, drawn again after it.
    m_bar.Clear();
    PrintLogText(text, m_pszCommand);
    m_bar.Redraw();
}

void CConsoleObserver::OnProgress(int percent) {
    m_bar.Show(percent);
}

void CConsoleObserver::OnProgressEnd() {
    m_bar.End();
}

void CConsoleObserver::OnNote(const std::string& line) {
    m_bar.Clear();
    std::fprintf(stderr, "%s\n", line.c_str());
    m_bar.Redraw();
}

void ReportNotes(const std::vector<std::string>& notes, IPhaseObserver& observer) {
    for (const std::string& line : notes) {
        observer.OnNote(line);
    }
}
