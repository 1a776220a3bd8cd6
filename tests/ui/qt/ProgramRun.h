#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace corvanel::test {

/// How a run of the built CorvanelGUI is started. It inherits the test's environment: offscreen,
/// with the private configuration, state and runtime folders of the test's main.
struct CProgramSetup {
    std::vector<std::string> args;         ///< after the program's name
    std::vector<std::string> environment;  ///< "NAME=value", set over the inherited ones
    std::vector<std::string> unset;        ///< names taken out of the inherited environment
    std::filesystem::path workDir;         ///< empty: the test's own
    std::filesystem::path outFile;         ///< standard output; empty: the test's own
    /// Loads the test driver (tests/ui/qt/ProgramDriver.cpp), which reports what the program
    /// shows into this file; empty: no driver.
    std::filesystem::path driverReport;
};

/// A run of CorvanelGUI as a process of its own; killed when the object goes while it runs.
class CProgramRun {
  public:
    explicit CProgramRun(const CProgramSetup& setup);
    ~CProgramRun();
    CProgramRun(const CProgramRun&) = delete;
    CProgramRun& operator=(const CProgramRun&) = delete;

    bool Started() const { return m_pid > 0; }
    void Signal(int signal) const;
    /// The exit status once it ended within `timeout` (128 + n for signal n), kStillRunning if
    /// it runs on.
    int WaitFor(std::chrono::milliseconds timeout);
    static constexpr int kStillRunning = -1;

    /// The driver's report lines so far.
    std::vector<std::string> Report() const;
    /// Waits up to `timeout` for a report line that begins with `prefix`; that line, or "".
    std::string WaitForReport(const std::string& prefix, std::chrono::milliseconds timeout) const;

  private:
    pid_t m_pid = -1;
    int m_nExit = kStillRunning;
    std::filesystem::path m_report;
};

}  // namespace corvanel::test
