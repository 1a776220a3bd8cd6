#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

/// One line for every frame and command the controller received, with the reply or fault
/// chosen. Kept in memory for tests (the newest lines, bounded) and handed to a sink for
/// people. Thread-safe.
class CSimTrace {
  public:
    using Sink = std::function<void(const std::string&)>;

    /// Lines kept in memory; older ones are dropped.
    static constexpr std::size_t kMaxLines = 100000;

    /// Every later line also goes to `sink` (called on the adding thread, under no lock of
    /// the caller's).
    void SetSink(Sink sink);
    /// Keeps `line` and hands it to the sink.
    void Add(const std::string& line);
    /// The lines kept, oldest first.
    std::vector<std::string> Lines() const;
    /// Forgets the lines kept so far.
    void Clear();

  private:
    mutable std::mutex m_mutex;
    std::deque<std::string> m_lines;
    Sink m_sink;
};
