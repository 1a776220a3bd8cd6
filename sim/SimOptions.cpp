#include "sim/SimOptions.h"

#include <charconv>

namespace {

bool Fail(std::string* error, const std::string& text) {
    if (error) {
        *error = text;
    }
    return false;
}

}  // namespace

const char* SimUsage() {
    return R"USAGE(Usage: corvanel-sim [OPTION]...
A virtual stage controller on pseudo-terminals. One mode at a time shows up as a port
"Stage Controller Usb Cdc Port (COMn)" behind a stable link in the port folder:
update mode (the loader: start, data and end frames, 512 KB flash at FFF80000) or
normal mode (text commands MODE?, FV_FR:, FV_FS:<version>, RESET:).

Options:
  --mode update|normal   mode at power-on (default update)
  --fw-version V         registered firmware version at power-on (default 01.032)
  --mode-reply TEXT      answer to MODE? (default LOCAL)
  --link LINK            ideal (default), uart (115200 update / 19200 normal),
                         uart:BAUD (10 bits per byte each way), usb (full speed:
                         64-byte packets, each whole at the next 1 ms frame)
  --fault RULE           inject a fault; may be repeated (see below)
  --trace FILE           write the trace (one line per frame or command) to FILE
                         instead of standard output
  --dump FILE            write the flash's write window to FILE when a write ends
                         and at exit
  --dump-whole           dump all 512 KB instead of the window
  --registry FILE        COM-number registry to enter the ports in
                         (default: the user's own)
  --no-register          do not enter the ports in any registry
  --port-dir DIR         folder of the port links (default
                         $XDG_RUNTIME_DIR/corvanel-sim, or /tmp/corvanel-sim-UID)
  --away MS              how long the port is gone on a restart, reset or
                         hang-up (default 1000)
  --quiet                print neither events nor the trace on standard output
  --help                 show this text
  --version              show the program's version and the firmware version it
                         stands for

Restart key: press r (standard input a terminal), write a line "restart" (otherwise),
or send SIGUSR1: the port goes and the other mode's port comes. q, a line "quit",
SIGINT or SIGTERM end the simulator and remove its ports.

Fault rules: SELECTOR[#K]:FAULT[,FAULT]...
  Selectors  start, data, end, any (any frame); MODE?, FV_FR:, FV_FS:, RESET:, cmd
             (any command; the colon of a command may be left out). #K picks the
             K-th one received, counting from 1 and counting re-sends; without #K
             the rule applies to every one. Frames with a bad checksum are not
             counted: they are always answered 0F.
  Faults for frames:
    noreply        carry the frame out, send no reply
    badsum         reply with a wrong checksum
    refuse[*N]     answer 0F (send again), N times for the frame and its re-sends
    stop           answer F0 (write process stopped); the write must start again
    status=HH      answer with status HH instead
    ff             reply with the single byte FF
  Faults for commands:
    reply=TEXT     answer TEXT and CR LF instead (escapes \r \n \\ \, \xHH)
  Faults for both:
    noreply, ff, delay=T, split=T[@N] (first N bytes, then a gap of T, then the
    rest; N defaults to half), before=HEX, after=HEX (stray bytes around the
    reply), hangup[=T] (close the port instead of replying; back after T)
  T is milliseconds ("20", "20ms") or seconds ("2s"); HEX is byte pairs ("55AA").
  Examples: 'data#3:noreply'  'start:status=F0'  'any#5:split=20ms'
            'data#2:refuse*2'  'FV_FS:reply=01.099'  'MODE?:delay=300ms'

Loader answers: 00 02 SS CC (SS status: 00 acknowledged, 0F send again, F0 stopped;
CC checksum). A window outside the flash, data outside the erased window, data or
an end frame without a start frame are answered F0. Unknown commands and bad
versions in normal mode are answered "ERROR\r\n".
)USAGE";
}

bool ParseSimOptions(const std::vector<std::string>& args, CSimOptions& options,
                     std::string* error) {
    options = CSimOptions{};
    CSimConfig& config = options.m_config;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool takesValue = arg == "--mode" || arg == "--fw-version" || arg == "--mode-reply" ||
                                arg == "--link" || arg == "--fault" || arg == "--trace" ||
                                arg == "--dump" || arg == "--registry" || arg == "--port-dir" ||
                                arg == "--away";
        if (takesValue && i + 1 == args.size()) {
            return Fail(error, "option " + arg + " needs a value");
        }
        const std::string value = takesValue ? args[++i] : std::string();
        if (arg == "--help" || arg == "-h") {
            options.m_bHelp = true;
        } else if (arg == "--version") {
            options.m_bVersion = true;
        } else if (arg == "--mode") {
            if (value != "update" && value != "normal") {
                return Fail(error, "bad mode '" + value + "' (update or normal)");
            }
            config.m_startMode = value == "update" ? ESimMode::Update : ESimMode::Normal;
        } else if (arg == "--fw-version") {
            if (value.empty() || value.find_first_of("\r\n") != std::string::npos) {
                return Fail(error, "bad version '" + value + "'");
            }
            config.m_strVersion = value;
        } else if (arg == "--mode-reply") {
            config.m_strModeReply = value;
        } else if (arg == "--link") {
            if (!ParseLinkSetup(value, config.m_link, error)) {
                return false;
            }
        } else if (arg == "--fault") {
            if (!config.AddFault(value, error)) {
                return false;
            }
        } else if (arg == "--trace") {
            options.m_tracePath = value;
        } else if (arg == "--dump") {
            config.m_dumpPath = value;
        } else if (arg == "--dump-whole") {
            config.m_bDumpWhole = true;
        } else if (arg == "--registry") {
            options.m_registryPath = value;
        } else if (arg == "--no-register") {
            options.m_bNoRegister = true;
        } else if (arg == "--port-dir") {
            config.m_portDir = value;
        } else if (arg == "--away") {
            unsigned ms = 0;
            auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), ms);
            if (ec != std::errc() || ptr != value.data() + value.size() || ms > 3'600'000u) {
                return Fail(error, "bad time '" + value + "' for --away (milliseconds)");
            }
            config.m_portAway = std::chrono::milliseconds(ms);
        } else if (arg == "--quiet") {
            options.m_bQuiet = true;
        } else {
            return Fail(error, "unknown option '" + arg + "'");
        }
    }
    if (options.m_bNoRegister && !options.m_registryPath.empty()) {
        return Fail(error, "--registry and --no-register exclude each other");
    }
    return true;
}
