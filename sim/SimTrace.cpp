/*
 * Keeps a bounded queue of lines under one mutex and passes each new line on to the current sink.
 */
#include "sim/SimTrace.h"

void CSimTrace::SetSink(Sink sink) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sink = std::move(sink);
}

void CSimTrace::Add(const std::string& line) {
    Sink sink;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_lines.size() == kMaxLines) {
            m_lines.pop_front();
        }
        m_lines.push_back(line);
        // Copied so that the call below runs unlocked: a sink may then call Lines() or SetSink()
        // without deadlock.
        sink = m_sink;
    }
    if (sink) {
        sink(line);
    }
}

std::vector<std::string> CSimTrace::Lines() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return {m_lines.begin(), m_lines.end()};
}

void CSimTrace::Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.clear();
}
