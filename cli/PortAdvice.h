#pragma once

#include <string>

#include "serial/SerialError.h"

/// The line that says why a port could not be opened, with what to do about it:
/// "corvanel COMMAND: cannot open DEVICE: CAUSE; FIX". `mode` names the controller's mode the
/// port belongs to ("update", "normal") for a port that is not there. Escaped for a terminal.
std::string PortFailureLine(const char* command, ESerialError cause, const std::string& osText,
                            const std::string& device, const char* mode);

/// The line that says what a write whose start frame was never answered likely ran into:
/// "corvanel COMMAND: PORT gave no valid reply to the start frame: ...". Escaped for a
/// terminal.
std::string WrongModeLine(const char* command, const std::string& port);
