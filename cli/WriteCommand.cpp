#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>

#include "app/Settings.h"
#include "app/StringTable.h"
#include "cli/Commands.h"
#include "cli/ImageInput.h"
#include "cli/LinkTrace.h"
#include "cli/StopSignals.h"
#include "cli/ToolOutput.h"
#include "cli/ToolPlatform.h"
#include "cli/WriteRun.h"
#include "serial/ComName.h"
#include "serial/PortCatalogue.h"
#include "writer/CommandThread.h"
#include "writer/Results.h"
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
        "                      from standard input, and a pipe's path (<(...), a FIFO) is read\n"
        "                      the same way: whole, before the port is touched\n"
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
        "4 format error; 6 send error; 7 receive error (when not even the start frame was\n"
        "answered, stderr says that the controller is likely not in update mode, or that the\n"
        "port is its normal-mode one); 8 the controller stopped its write; 10 size error;\n"
        "12 cancelled; 13 address outside the write window; 20 the port cannot be opened;\n"
        "21 the file cannot be opened; 2 bad usage.\n",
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

/// Sets the worker's port from the options, or from the settings when none is given; 0, or
/// the exit status to end with (the problem said).
int ChoosePort(CWriteOptions& options, CCommandThread& worker) {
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
    return 0;
}

/// A stop request before the worker was started: nothing was sent and the port not touched.
/// The log's cancel line and time, and the record, as for any cancelled write.
int CancelBeforeStart(const CCommandThread& worker, const CImageInput& image,
                      std::chrono::steady_clock::time_point started) {
    PrintLogText(LoadText(IDS_CANCELLED), "corvanel write");
    PrintLogText(FormatElapsedTime(0), "corvanel write");
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started);
    CRunRecord record = DescribeWriteNotStarted(worker, "corvanel", elapsed.count());
    if (image.IsStream()) {
        record.strFilePath = image.RecordPath();
    }
    RecordRun(record, "corvanel write");
    return -kResultCancelled;
}

}  // namespace

int RunWrite(int argc, char** argv) {
    // Before anything else: from here on a stop request (Ctrl-C, SIGTERM, a closed terminal)
    // is noted and ends the run cleanly, logged and recorded, never the process by the signal.
    // It clears the writing flag, so that a worker started later stops before its first frame.
    std::atomic<int> writing{1};
    CStopSignals signals(&writing);
    const auto started = std::chrono::steady_clock::now();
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

    CLinkTrace trace("corvanel write", stderr);
    CQueueSink sink;
    CCommandThread worker(sink, WriteHooks(options.bTrace ? &trace : nullptr));
    worker.m_pbWriting = &writing;
    worker.m_bPack = options.bPack;
    worker.m_strFilePath = options.strFile;
    worker.m_dwAreaStart = kAreaStart;
    worker.m_dwAreaEnd = kAreaEnd;

    // "-" and a pipe's path: the image read whole before the port is touched. A stop request
    // that cuts the reading short cancels the run.
    CImageInput image;
    std::string problem;
    if (!image.Prepare(options.strFile, problem, [&signals] { return signals.StopRequested(); })) {
        if (signals.StopRequested()) {
            return CancelBeforeStart(worker, image, started);
        }
        std::fprintf(stderr, "corvanel write: %s\n", TerminalText(problem).c_str());
        return kExitFileOpen;
    }
    worker.m_strFilePath = image.ReaderPath();
    // The port is looked up, never opened, so that a run stopped now records which it was.
    if (const int status = ChoosePort(options, worker); status != 0) {
        return status;
    }
    if (signals.StopRequested()) {
        return CancelBeforeStart(worker, image, started);
    }
    const bool bar = !options.bQuiet && !options.bTrace && IsTerminal(stderr);
    return RunWriteWorker(worker, sink, signals, {options.strPort, &image, bar});
}
