#include "sim/SimOptions.h"

#include <charconv>

namespace {

bool Fail(std::string* error, const std::string& text) {
    if (error) {
        *error = text;
    }
    return false;
}

/// A device string: one line of printable text, `maxBytes` at most.
bool IsDeviceText(const std::string& text, std::size_t maxBytes) {
    if (text.empty() || text.size() > maxBytes) {
        return false;
    }
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            return false;
        }
    }
    return true;
}

/// Seconds with up to three decimals ("2", "0.5"), at most an hour.
bool ParseSeconds(const std::string& text, std::chrono::milliseconds& time) {
    const std::size_t dot = text.find('.');
    const std::string whole = text.substr(0, dot);
    std::string part = dot == std::string::npos ? std::string() : text.substr(dot + 1);
    if (whole.empty() || whole.size() > 4 || part.size() > 3 ||
        (dot != std::string::npos && part.empty()) ||
        (whole + part).find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    part.resize(3, '0');
    const long ms = std::stol(whole) * 1000 + std::stol(part);
    time = std::chrono::milliseconds(ms);
    return ms <= 3'600'000;
}

/// Takes the options of the ports' USB identity and of the restart after a write. False when
/// `arg` is none of them; otherwise `ok` says whether its value was good (else `error`).
bool TakeUsbOption(const std::string& arg, const std::string& value, CSimConfig& config, bool& ok,
                   std::string* error) {
    if (arg == "--update-id" || arg == "--normal-id") {
        ok = ParseUsbId(value, arg == "--update-id" ? config.m_updateId : config.m_normalId) ||
             Fail(error, "bad USB id '" + value + "' for " + arg + " (VID:PID, hex: 1209:0001)");
    } else if (arg == "--usb-serial") {
        ok = IsDeviceText(value, 126) ||
             Fail(error, "bad --usb-serial: 1 to 126 printable bytes on one line");
        config.m_strUsbSerial = value;
    } else if (arg == "--usb-location") {
        ok = IsDeviceText(value, 128) ||
             Fail(error, "bad --usb-location: 1 to 128 printable bytes on one line");
        config.m_strUsbLocation = value;
    } else if (arg == "--restart-after") {
        std::chrono::milliseconds time{0};
        ok = ParseSeconds(value, time) ||
             Fail(error, "bad time '" + value + "' for --restart-after (seconds, up to 3600)");
        config.m_restartAfter = time;
    } else {
        return false;
    }
    return true;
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
                         $XDG_RUNTIME_DIR/corvanel-sim, or /tmp/corvanel-sim-UID;
                         while another simulator has it, the first free of
                         corvanel-sim-2, corvanel-sim-3 ... beside it)
  --away MS              how long the port is gone on a restart, reset or
                         hang-up (default 1000)
  --update-id VID:PID    USB vendor and product id of the update-mode port
                         (default 1209:0001)
  --normal-id VID:PID    USB vendor and product id of the normal-mode port
                         (default 1209:0002)
  --usb-serial TEXT      USB serial number of both ports (default: none)
  --usb-location LOC     where the ports hang, the same in both modes (default
                         sim-PID, a name no real USB port has)
  --restart-after S      after a write whose end frame was acknowledged, restart
                         into normal mode by itself S seconds later (decimals
                         allowed), as the Restart key would
  --quiet                print neither events nor the trace on standard output
  --help                 show this text
  --version              show the program's version and the firmware version it
                         stands for

The USB ids are the simulator's own, made up for it: no controller has them. A real
controller's are in the USB ID column of `corvanel ports`, with its LOCATION.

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
                                arg == "--away" || arg == "--update-id" || arg == "--normal-id" ||
                                arg == "--usb-serial" || arg == "--usb-location" ||
                                arg == "--restart-after";
        if (takesValue && i + 1 == args.size()) {
            return Fail(error, "option " + arg + " needs a value");
        }
        const std::string value = takesValue ? args[++i] : std::string();
        bool ok = true;
        if (TakeUsbOption(arg, value, config, ok, error)) {
            if (!ok) {
                return false;
            }
        } else if (arg == "--help" || arg == "-h") {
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
