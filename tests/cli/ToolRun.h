#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/JsonObject.h"
#include "tests/support/TestSupport.h"

namespace corvanel::test {

/// Where a run's standard output goes.
enum class EToolOut {
    File,                 ///< a file, read back by Out()
    Pipe,                 ///< a pipe that the test reads to its end, read back by Out()
    DevFull,              ///< /dev/full: every write fails with "no space left" (POSIX only)
    ClosedPipe,           ///< a pipe without a reader, SIGPIPE at its default (as `| head`)
    ClosedPipeNoSigpipe,  ///< the same with SIGPIPE ignored, as some parents hand it down
};

/// How a run is started, beyond its arguments and its output.
enum class EToolStart {
    Plain,
    /// SIGINT, SIGTERM and SIGHUP blocked, as a starting program may leave them (inherited
    /// through exec): a signal sent at once waits until the tool lets it through (POSIX only).
    StopSignalsBlocked,
    /// No standard input at all, as `<&-` starts it.
    InputClosed,
};

/// A run of the built corvanel tool as a process of its own: started, then waited for. One
/// implementation per system (posix/, win32/).
class CToolRun {
  public:
    /// Starts `corvanel ARGS` in the folder `dir`, with `dir`/config as its configuration
    /// folder and `dir`/state as its state folder (so the user's registry, settings and run
    /// record stay untouched; on Windows `dir`/state is its %LOCALAPPDATA%) and stdin from
    /// `input` (/dev/null, or NUL, when empty).
    CToolRun(const CTempDir& dir, const std::vector<std::string>& args,
             EToolOut out = EToolOut::File, const std::filesystem::path& input = {},
             EToolStart start = EToolStart::Plain);
    /// Kills a run still going.
    ~CToolRun();
    CToolRun(const CToolRun&) = delete;
    CToolRun& operator=(const CToolRun&) = delete;

    /// Sends `signal` to the running tool (on Windows only SIGTERM, which ends it at once).
    void Signal(int signal) const;
    /// Waits at most `limit` until the running tool has put a handler of its own on `signal`
    /// (POSIX only: its caught signals as the system shows them); false when it has not by
    /// then or has ended.
    bool WaitUntilItCatches(int signal, std::chrono::milliseconds limit) const;
    /// The tool's process id while it runs; -1 once it has been waited for.
    int Pid() const { return m_pid; }
    /// Waits for the end; the exit status, or -1 (also when a signal ended it).
    int Wait();
    /// The signal that ended the run, 0 if it exited; valid after Wait(). On Windows a run
    /// that a Ctrl-C ended (STATUS_CONTROL_C_EXIT) counts as ended by SIGINT.
    int TermSignal() const { return m_nSignal; }

    /// Standard output: the file's content, or all that came through the pipe (after Wait()).
    std::string Out() const;
    std::string Err() const { return ReadFile(m_errPath); }
    /// Waits at most `limit` for the end: the exit status, -1, or kStillRunning when the tool
    /// has not ended by then (so that a tool stuck for good fails a test instead of hanging it).
    int WaitFor(std::chrono::milliseconds limit);
    static constexpr int kStillRunning = -2;

  private:
    struct CProcess;  ///< the system's side: the process's handle, the reader of a pipe

    std::filesystem::path m_outPath;
    std::filesystem::path m_errPath;
    std::unique_ptr<CProcess> m_pProcess;
    int m_pid = -1;
    int m_nExit = -1;
    int m_nSignal = 0;
};

/// An Intel HEX image of 40 records of 16 bytes at the start of the write window.
std::string SmallImage();

/// The run records the tool left in `dir`/state, oldest first; a line that does not parse fails
/// the test.
std::vector<CJsonValue> RunRecords(const CTempDir& dir);

}  // namespace corvanel::test
