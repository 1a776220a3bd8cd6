#pragma once

// The first phase of a write or a registration: which port it runs on. Nothing is opened or
// sent to choose one.

#include <string>

#include "cli/Options.h"

struct CPhaseContext;

/// What the controller's ports are called in the port lists, in both of its modes.
inline constexpr const char* kControllerDescription = "Stage Controller Usb Cdc Port";

/// The port a phase runs on, once chosen.
struct CChosenPort {
    std::string strName;    ///< as the user or the port list named it: "COM5", "/dev/ttyACM0"
    int nCom = 0;           ///< n of COMn; 0 when it has none
    std::string strDevice;  ///< the device path to open; empty: COMn is looked up on opening
};

/// Checks a --port value: "COMn" (any case, n from 1) or a device path.
bool CheckPortName(const std::string& value, std::string& problem);

/// The help of a write's --port: what ChooseWritePort makes of it.
inline constexpr const char* kWritePortHelp =
    "the controller's port (default: the COM port of the settings);\n"
    "DEVICE is a path with a '/' (/dev/ttyACM0, ./ports/update);\n"
    "an empty value is bad usage, never the settings' port";

/// The help of a registration's --port: what ChooseRegisterPort makes of it.
inline constexpr const char* kRegisterPortHelp =
    "the controller's port in normal mode (DEVICE is a path with a\n"
    "'/'); without it, the one present port listed as\n"
    "\"Stage Controller Usb Cdc Port\" is taken";

/// The --port option of a command that talks to the controller, with its help text.
constexpr COptionSpec PortOption(int id, const char* help) {
    return {id, "--port", nullptr, "COMn|DEVICE", "COMn or a device path", help, 0, CheckPortName};
}

/// The port of a write, as the window's update button takes it: `given` ("COMn" or a device
/// path, whose COM number is looked up in the port catalogue for the log) or, when that is
/// empty, the COM port of the settings. False when there is none to take, said through the
/// context's observer (the window's own line, then a note).
bool ChooseWritePort(const std::string& given, const CPhaseContext& context, CChosenPort& port);

/// The help of an update's --port: what ChooseUpdatePort makes of it.
inline constexpr const char* kUpdatePortHelp =
    "the controller's port in update mode (DEVICE is a path with a\n"
    "'/'); without it, the one present port listed as\n"
    "\"Stage Controller Usb Cdc Port\" is taken";

/// The port of an update: `given` (as ChooseWritePort takes it) or, when that is empty, the
/// one present port the port lists show as the controller's, named in a note. False when not
/// exactly one is present, said in a note that lists them.
bool ChooseUpdatePort(const std::string& given, const CPhaseContext& context, CChosenPort& port);

/// The port of a registration: `given`, or when that is empty the one present port the port
/// lists show as the controller's, named in a note. False when not exactly one is present,
/// said in a note. A run asked to stop already looks for none: it ends cancelled at its start.
bool ChooseRegisterPort(const std::string& given, const CPhaseContext& context, CChosenPort& port);
