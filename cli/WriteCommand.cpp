#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>

#include "app/PlatformFile.h"
#include "app/Settings.h"
#include "app/StringTable.h"
#include "cli/Commands.h"
#include "cli/LinkTrace.h"
#include "cli/PortAdvice.h"
#include "cli/ProgressBar.h"
#include "cli/StandardInput.h"
#include "cli/StopSignals.h"
#include "cli/ToolOutput.h"
#include "cli/ToolPlatform.h"
#include "serial/ComName.h"
#include "serial/PortCatalogue.h"
#include "writer/CommandThread.h"
#include "writer/Results.h"
#include "writer/WorkerEventText.h"
#include "writer/WriteOutcome.h"

namespace {

// The write window, inclusive: the controller's program/erase access-enable area.
constexpr std::uint32_t kAreaStart = 0xFFF80000u;
constexpr std::uint32_t kAreaEnd = 0xFFFFDFFFu;

constexpr const char* kDefaultFile = kFirmwareFileName;

void PrintWriteUsage(std::FILE* out) {
    std::fputs(
        "usage: corvanel write [--port COMn|DEVICE] [--pack] [--quiet] [--trace] [--] [FILE]\n"
        "\n"
        "Writes a firmware image (Intel HEX or S-record) into the controller in update mode\n"
        "and prints the log as the window shows it, then the elapsed write time.\n"
        "  --port COMn|DEVICE  the controller's port (default: the COM port of the settings);\n"
        "                      DEVICE is a path with a '/' (/dev/ttyACM0, ./ports/update);\n"
        "                      an empty value is bad usage, never the settings' port\n"
        "  --pack              contiguous short blocks joined into frames of up to 57 bytes,\n"
        "                      longer ones whole: the same bytes to the same addresses in no\n"
        "                      more frames (3.5 times fewer for files of 16-byte records);\n"
        "                      without it, the frames the reading rules make\n"
        "  --quiet, -q         no progress bar (it is drawn on stderr only on a terminal)\n"
        "  --trace             every frame sent and every reply read, in hex, with the time\n"
        "                      since the start in microseconds, on stderr (no progress bar)\n"
        "  --                  ends the options: what follows is the FILE\n"
        "  FILE                the image (default: BrindlecastFV01.033.fwu here); - reads it\n"
        "                      from standard input\n"
        "\n",
        out);
    std::fputs(kWriteStopHelp, out);
    std::fputs(
        "\n"
        "Port exclusivity on Linux: the port is locked with flock, which every program that\n"
        "also asks for the lock respects (root too), and marked exclusive (TIOCEXCL), which\n"
        "refuses later opens by programs not running as root. A program that opened the port\n"
        "before without flock, or a root program, is not detected: close serial terminals and\n"
        "other programs on the port before writing.\n"
        "\n"
        "Exit status (it reports the write, even when the log could not be written): 0 written;\n"
        "4 format error; 6 send error; 7 receive error; 8 the controller stopped its write;\n"
        "10 size error; 12 cancelled; 13 address outside the write window; 20 the port cannot\n"
        "be opened; 21 the file cannot be opened; 2 bad usage.\n",
        out);
}

struct CWriteOptions {
    std::string strPort;
    std::string strFile = kDefaultFile;
    bool bFileGiven = false;
    bool bQuiet = false;
    bool bTrace = false;
    bool bPack = false;
};

// Returns 0 when the options are good, else the exit status to end with.
int ParseOptions(int argc, char** argv, CWriteOptions& options, bool& help) {
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool option = !optionsEnded && arg.size() > 1 && arg[0] == '-';
        if (option && (arg == "--help" || arg == "-h")) {
            help = true;
            return 0;
        }
        if (option && arg == "--") {
            optionsEnded = true;
        } else if (option && (arg == "--quiet" || arg == "-q")) {
            options.bQuiet = true;
        } else if (option && arg == "--trace") {
            options.bTrace = true;
        } else if (option && arg == "--pack") {
            options.bPack = true;
        } else if (option && (arg == "--port" || arg.rfind("--port=", 0) == 0)) {
            if (arg == "--port" && i + 1 >= argc) {
                std::fputs("corvanel write: --port needs COMn or a device path\n", stderr);
                return kExitUsage;
            }
            options.strPort = arg == "--port" ? argv[++i] : arg.substr(7);
            // An unset variable in a script ("--port $PORT") must not fall back to the port
            // of the settings: it could be another controller.
            if (options.strPort.empty()) {
                std::fputs("corvanel write: --port is empty; give COMn or a device path\n", stderr);
                return kExitUsage;
            }
        } else if (option) {
            std::fprintf(stderr, "corvanel write: unknown option '%s'\n",
                         TerminalText(arg).c_str());
            return kExitUsage;
        } else if (!options.bFileGiven) {
            options.strFile = arg;
            options.bFileGiven = true;
        } else {
            std::fputs("corvanel write: only one FILE\n", stderr);
            return kExitUsage;
        }
    }
    return 0;
}

/// Hands the worker's messages to the main thread, which prints them.
class CQueueSink : public IWorkerEventSink {
  public:
    void Post(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_events.push_back({message, wParam, lParam});
        }
        m_ready.notify_one();
    }

    /// The next message; false when none came within `wait`.
    bool Take(CWorkerEvent& event, std::chrono::milliseconds wait) {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_ready.wait_for(lock, wait, [this] { return !m_events.empty(); })) {
            return false;
        }
        event = m_events.front();
        m_events.pop_front();
        return true;
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<CWorkerEvent> m_events;
};

/// A traced link that owns the port it traces, so the port closes when the worker lets go.
class CTracedLink : public CTracingSerialLink {
  public:
    CTracedLink(std::unique_ptr<ISerialLink> port, CLinkTrace& trace)
        : CTracingSerialLink(*port, trace), m_pPort(std::move(port)) {}

  private:
    std::unique_ptr<ISerialLink> m_pPort;
};

/// Prints a log text, keeping the progress bar below it (see PrintLogText).
void PrintLog(CProgressBar& bar, const std::string& text) {
    bar.Clear();
    PrintLogText(text, "corvanel write");
    bar.Redraw();
}

// Not among the window's texts: the tool was made to end while its write went on.
constexpr const char* kInterruptedText = "ERR : 書き込みを中断しました。\r\n";

/// A Ctrl-C well after the stop request: the worker may still be waiting seconds for a reply,
/// so the tool ends now without it, but with the log's last lines and the run's record.
[[noreturn]] void EndAtOnce(int signal, CProgressBar& bar, const CCommandThread& worker,
                            std::chrono::steady_clock::time_point started) {
    using std::chrono::duration_cast;
    const auto elapsed = std::chrono::steady_clock::now() - started;
    PrintLog(bar, kInterruptedText);
    PrintLog(bar, FormatElapsedTime(duration_cast<std::chrono::seconds>(elapsed).count()));
    bar.Clear();
    std::fputs(
        "corvanel write: ended at once by a Ctrl-C after the stop request; the write was not "
        "finished\n",
        stderr);
    const std::string text = kInterruptedText;
    RecordRun(
        DescribeUnfinishedWrite(worker, "corvanel", 128 + signal, text.substr(0, text.find("\r\n")),
                                duration_cast<std::chrono::milliseconds>(elapsed).count()),
        "corvanel write");
    CStopSignals::EndBySignal(signal);
}

}  // namespace

int RunWrite(int argc, char** argv) {
    // A reader of the log that goes away (`| head`) must not end a write midway or turn a
    // finished one into a death by SIGPIPE: a failed log write is an error return instead.
    IgnoreBrokenPipe();
    CWriteOptions options;
    bool help = false;
    if (const int status = ParseOptions(argc, argv, options, help); status != 0 || help) {
        if (help) {
            PrintWriteUsage(stdout);
        }
        return status;
    }

    // "-": the image from standard input, read whole before the port is touched.
    CStandardInputCopy standardInput;
    const bool fromStandardInput = options.bFileGiven && options.strFile == "-";
    if (fromStandardInput) {
        std::string why;
        if (!standardInput.Take(why)) {
            std::fprintf(stderr, "corvanel write: cannot read the image from standard input: %s\n",
                         TerminalText(why).c_str());
            return kExitFileOpen;
        }
    }
    const std::string fileName = fromStandardInput ? kStandardInputName : options.strFile;

    CLinkTrace trace("corvanel write", stderr);
    CWriteHooks hooks = DefaultWriteHooks();
    if (options.bTrace) {
        hooks.fnOpenPort = [open = hooks.fnOpenPort, &trace](
                               const CCommandThread& thread,
                               CPortFailure& failure) -> std::unique_ptr<ISerialLink> {
            std::unique_ptr<ISerialLink> link = open(thread, failure);
            return link ? std::make_unique<CTracedLink>(std::move(link), trace) : nullptr;
        };
    }
    CQueueSink sink;
    CCommandThread worker(sink, hooks);
    if (options.strPort.empty()) {
        worker.m_nComPort = ReadComPort(DefaultSettingsPath());
        if (worker.m_nComPort == 0) {
            std::fputs(ToLocalLineEnds(LoadText(IDS_SET_COM_PORT)).c_str(), stdout);
            std::fputs(
                "corvanel write: no COM port in the settings; give --port COMn or a "
                "device path\n",
                stderr);
            return kExitUsage;
        }
        options.strPort = "COM" + std::to_string(worker.m_nComPort);
    } else if (IsDevicePath(options.strPort)) {
        // A device path, absolute or relative ("./ports/update"). The log line names its COM
        // number as the port lists do; no port is opened to learn it.
        worker.m_strDevicePath = options.strPort;
        worker.m_nComPort = ComNumberOfDevice(*SystemPortCatalogue(), options.strPort);
    } else {
        worker.m_nComPort = ComNumberFromName(options.strPort);
        if (worker.m_nComPort == 0) {
            std::fprintf(stderr, "corvanel write: bad port '%s' (COMn or a device path)\n",
                         TerminalText(options.strPort).c_str());
            return kExitUsage;
        }
    }
    std::atomic<int> writing{1};
    worker.m_pbWriting = &writing;
    worker.m_bPack = options.bPack;
    worker.m_strFilePath = fromStandardInput ? Utf8FromPath(standardInput.Path()) : options.strFile;
    worker.m_dwAreaStart = kAreaStart;
    worker.m_dwAreaEnd = kAreaEnd;

    CProgressBar bar(stderr, !options.bQuiet && !options.bTrace && IsTerminal(stderr));
    CStopSignals signals(&writing);
    if (!worker.Start()) {
        std::fputs("corvanel write: cannot start the writer thread\n", stderr);
        return 1;
    }
    // On the monotonic clock, as the window measures a write: a clock set during the write
    // cannot change it.
    const auto started = std::chrono::steady_clock::now();

    for (bool done = false; !done;) {
        // A short wait, so that a forced end is seen at once; looked at only when no message
        // waits, so that a run that has just ended is reported as it ended.
        CWorkerEvent event;
        if (!sink.Take(event, std::chrono::milliseconds(50))) {
            if (const int forced = signals.ForcedEndSignal(); forced != 0) {
                EndAtOnce(forced, bar, worker, started);
            }
            continue;
        }
        switch (event.nMessage) {
            case WM_CMD_PROGRESS:
                bar.Show(static_cast<int>(event.lParam));
                break;
            case WM_CMD_END:
                PrintLog(bar, FormatElapsedTime(std::chrono::duration_cast<std::chrono::seconds>(
                                                    std::chrono::steady_clock::now() - started)
                                                    .count()));
                done = true;
                break;
            default:
                // A device path has no COM number: the port error names the device instead.
                if (const std::string text =
                        WorkerEventText(event, TerminalText(worker.m_strDevicePath));
                    !text.empty()) {
                    PrintLog(bar, text);
                }
                break;
        }
    }
    worker.Join();
    bar.Clear();

    if (worker.GetRunEnd() == ERunEnd::PortNotOpened) {
        const CPortFailure& failure = worker.GetPortFailure();
        std::fprintf(stderr, "%s\n",
                     PortFailureLine(
                         "corvanel write", failure.eCause, failure.strText,
                         failure.strDevice.empty() ? options.strPort : failure.strDevice, "update")
                         .c_str());
    } else if (worker.GetRunEnd() == ERunEnd::FileNotOpened) {
        std::error_code ec;
        const bool exists = std::filesystem::exists(PathFromUtf8(worker.m_strFilePath), ec);
        std::fprintf(stderr, "corvanel write: cannot open '%s'%s\n", TerminalText(fileName).c_str(),
                     exists ? "" : ": no such file");
    } else if (worker.IsPortGone()) {
        std::fputs(
            "corvanel write: the port went away during the write (the controller was unplugged "
            "or restarted); the controller may be half-written: reconnect it in update mode and "
            "write again\n",
            stderr);
    }
    PrintImageNotes(fileName, worker.GetImageRefusal(), worker.GetImageWarning());
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started);
    CRunRecord record = DescribeWrite(worker, "corvanel", elapsed.count());
    if (fromStandardInput) {
        record.strFilePath = kStandardInputName;
    }
    RecordRun(record, "corvanel write");
    return WriteExitStatus(worker);
}
