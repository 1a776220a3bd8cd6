#include "sim/SimOptions.h"

#include <algorithm>
#include <charconv>
#include <iterator>

#include "app/Version.h"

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

/// "2", "1,3", "2-4,7" before a "/" that begins `value`: the controllers a value is for. True
/// with the numbers (and `value` cut after the "/") when it begins so; false otherwise.
bool SplitControllers(std::string& value, std::vector<unsigned>& controllers) {
    const std::size_t slash = value.find('/');
    if (slash == 0 || slash == std::string::npos ||
        value.find_first_not_of("0123456789,-") < slash || value[0] < '0' || value[0] > '9') {
        return false;
    }
    std::size_t at = 0;
    while (at < slash) {
        const std::size_t comma = std::min(value.find(',', at), slash);
        const std::string item = value.substr(at, comma - at);
        const std::size_t dash = item.find('-');
        const std::string first = item.substr(0, dash);
        const std::string last = dash == std::string::npos ? first : item.substr(dash + 1);
        if (first.empty() || last.empty() || first.size() > 3 || last.size() > 3 ||
            last.find('-') != std::string::npos) {
            controllers.clear();  // not a list: the caller says what is wrong
            return true;
        }
        const auto to = static_cast<unsigned>(std::stoul(last));
        for (auto k = static_cast<unsigned>(std::stoul(first)); k <= to; ++k) {
            controllers.push_back(k);
        }
        at = comma + 1;
    }
    value.erase(0, slash + 1);
    return true;
}

/// Takes --fault and --fw-version, for every controller or (K/...) some.
bool TakeControllerValue(const std::string& arg, std::string value, CSimOptions& options,
                         std::string* error) {
    std::vector<unsigned> controllers;
    const bool some = SplitControllers(value, controllers);
    if (some && controllers.empty()) {
        return Fail(error, "bad controller list in '" + value + "' for " + arg +
                               " (K/..., K a number, list or range: 2/, 1,3/, 2-4/)");
    }
    if (arg == "--fw-version") {
        if (value.empty() || value.find_first_of("\r\n") != std::string::npos) {
            return Fail(error, "bad version '" + value + "'");
        }
        for (unsigned k : controllers) {
            options.m_controllerVersions[k] = value;
        }
        if (!some) {
            options.m_config.m_strVersion = value;
        }
        return true;
    }
    CFaultRule rule;
    if (!ParseFaultRule(value, rule, error)) {
        return false;
    }
    for (unsigned k : controllers) {
        options.m_controllerFaults[k].push_back(rule);
    }
    if (!some) {
        options.m_config.m_faults.push_back(rule);
    }
    return true;
}

/// Takes --controllers, --operator's times and --dump-dir. False when `arg` is none of them;
/// otherwise `ok` says whether its value was good (else `error`).
bool TakeStationOption(const std::string& arg, const std::string& value, CSimOptions& options,
                       COperatorSetup& setup, bool& ok, std::string* error) {
    std::chrono::milliseconds* time = arg == "--enter-update-after" ? &setup.enterUpdateAfter
                                      : arg == "--leave-after"      ? &setup.leaveAfter
                                      : arg == "--arrive-after"     ? &setup.arriveAfter
                                      : arg == "--give-up-after"    ? &setup.giveUpAfter
                                                                    : nullptr;
    if (time != nullptr) {
        ok = ParseSeconds(value, *time) ||
             Fail(error, "bad time '" + value + "' for " + arg + " (seconds, up to 3600)");
    } else if (arg == "--controllers") {
        unsigned n = 0;
        auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
        ok = (ec == std::errc() && ptr == value.data() + value.size() && n >= 1 &&
              n <= kMaxSimControllers) ||
             Fail(error, "bad number '" + value + "' for --controllers (1 to " +
                             std::to_string(kMaxSimControllers) + ")");
        options.m_nControllers = n;
    } else if (arg == "--dump-dir") {
        options.m_config.m_dumpDir = value;
    } else {
        return false;
    }
    return true;
}

/// What the options say together, checked once all are read.
bool CheckTogether(CSimOptions& options, const std::vector<std::string>& timed,
                   COperatorSetup setup, std::string* error) {
    if (options.m_bNoRegister && !options.m_registryPath.empty()) {
        return Fail(error, "--registry and --no-register exclude each other");
    }
    if (!options.m_bOperator && !timed.empty()) {
        return Fail(error, timed.front() + " is the operator's: give --operator too");
    }
    const unsigned n = options.m_nControllers;
    for (const auto& [k, rules] : options.m_controllerFaults) {
        if (k < 1 || k > n) {
            return Fail(error, "--fault for controller " + std::to_string(k) + ", but there " +
                                   (n == 1 ? "is 1" : "are " + std::to_string(n)));
        }
    }
    for (const auto& [k, version] : options.m_controllerVersions) {
        if (k < 1 || k > n) {
            return Fail(error, "--fw-version for controller " + std::to_string(k) + ", but there " +
                                   (n == 1 ? "is 1" : "are " + std::to_string(n)));
        }
    }
    if (n > 1 && !options.m_config.m_dumpPath.empty()) {
        return Fail(error, "--dump is one controller's: give --dump-dir for several");
    }
    if (options.m_bOperator) {
        CSimConfig& config = options.m_config;
        setup.strCurrentVersion = kFirmwareVersion;
        config.m_operator = setup;
        if (!options.m_bModeGiven) {
            config.m_startMode = ESimMode::Normal;
        }
        if (!config.m_restartAfter) {
            config.m_restartAfter = std::chrono::milliseconds(300);
        }
    }
    return true;
}

}  // namespace

bool ParseSimOptions(const std::vector<std::string>& args, CSimOptions& options,
                     std::string* error) {
    options = CSimOptions{};
    CSimConfig& config = options.m_config;
    COperatorSetup setup;
    std::vector<std::string> timed;  // the operator's times given
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        static const char* const kTakesValue[] = {
            "--mode",        "--fw-version",   "--mode-reply",
            "--link",        "--fault",        "--trace",
            "--dump",        "--registry",     "--port-dir",
            "--away",        "--update-id",    "--normal-id",
            "--usb-serial",  "--usb-location", "--restart-after",
            "--controllers", "--dump-dir",     "--enter-update-after",
            "--leave-after", "--arrive-after", "--give-up-after"};
        const bool takesValue =
            std::find(std::begin(kTakesValue), std::end(kTakesValue), arg) != std::end(kTakesValue);
        if (takesValue && i + 1 == args.size()) {
            return Fail(error, "option " + arg + " needs a value");
        }
        const std::string value = takesValue ? args[++i] : std::string();
        bool ok = true;
        if (TakeUsbOption(arg, value, config, ok, error) ||
            TakeStationOption(arg, value, options, setup, ok, error)) {
            if (!ok) {
                return false;
            }
            if (arg.ends_with("-after") && arg != "--restart-after") {
                timed.push_back(arg);
            }
        } else if (arg == "--fault" || arg == "--fw-version") {
            if (!TakeControllerValue(arg, value, options, error)) {
                return false;
            }
        } else if (arg == "--operator") {
            options.m_bOperator = true;
        } else if (arg == "--help" || arg == "-h") {
            options.m_bHelp = true;
        } else if (arg == "--version") {
            options.m_bVersion = true;
        } else if (arg == "--mode") {
            if (value != "update" && value != "normal") {
                return Fail(error, "bad mode '" + value + "' (update or normal)");
            }
            config.m_startMode = value == "update" ? ESimMode::Update : ESimMode::Normal;
            options.m_bModeGiven = true;
        } else if (arg == "--mode-reply") {
            config.m_strModeReply = value;
        } else if (arg == "--link") {
            if (!ParseLinkSetup(value, config.m_link, error)) {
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
    return CheckTogether(options, timed, setup, error);
}
