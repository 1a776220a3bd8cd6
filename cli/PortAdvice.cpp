#include "cli/PortAdvice.h"

#include "cli/ToolOutput.h"
#include "cli/ToolPlatform.h"

namespace {

std::string FixFor(ESerialError cause, const char* mode) {
    switch (cause) {
        case ESerialError::Permission:
            return kPortPermissionFix;
        case ESerialError::Busy:
            // The cause ("in use by another program") is already on the line.
            return "close that program and try again";
        case ESerialError::NotFound:
            return std::string("is the controller connected and in ") + mode +
                   " mode? 'corvanel ports' lists the ports";
        case ESerialError::Gone:
            return "the device went away; reconnect it and try again";
        case ESerialError::NoDevice:
            return "the file is there, but no device answers through it; 'corvanel ports' lists "
                   "the ports that are present";
        case ESerialError::NotSerial:
            return "give the controller's port; 'corvanel ports' lists them";
        case ESerialError::None:
        case ESerialError::Other:
            break;
    }
    return {};
}

}  // namespace

std::string PortFailureLine(const char* command, ESerialError cause, const std::string& osText,
                            const std::string& device, const char* mode) {
    std::string line =
        std::string(command) + ": cannot open " + device + ": " + SerialErrorName(cause);
    if (!osText.empty() && cause == ESerialError::Other) {
        line += " (" + osText + ")";
    }
    if (const std::string fix = FixFor(cause, mode); !fix.empty()) {
        line += "; " + fix;
    }
    // The device path and the OS or registry text come from outside.
    return TerminalText(line);
}
