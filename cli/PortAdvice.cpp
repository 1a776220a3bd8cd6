/*
 * Builds the one-line messages shown when a controller port can't be opened, or when it opens but
 * never answers a write's start frame. PortFailureLine joins command, device and cause, then
 * appends what FixFor suggests for that cause. WrongModeLine needs no cause, since its text is
 * fixed apart from command and port. Both escape the finished line once, as their last step.
 */
#include "cli/PortAdvice.h"

#include "cli/ToolOutput.h"
#include "cli/ToolPlatform.h"

namespace {

// An empty result means there is no advice to give, and PortFailureLine then leaves out the "; "
// as well.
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
    // The system's own text is added only for Other, where the cause's name alone says too little.
    // Busy on COM5 reads "corvanel register: cannot open COM5: in use by another program; close
    // that program and try again".
    if (!osText.empty() && cause == ESerialError::Other) {
        line += " (" + osText + ")";
    }
    if (const std::string fix = FixFor(cause, mode); !fix.empty()) {
        line += "; " + fix;
    }
    // The device path and the OS or registry text come from outside.
    return TerminalText(line);
}

std::string WrongModeLine(const char* command, const std::string& port) {
    // The port named as the user gave it: the one to change.
    return TerminalText(std::string(command) + ": " + port +
                        " gave no valid reply to the start frame: the controller is not in "
                        "update mode, or " +
                        port +
                        " is its normal-mode port. Enter update mode with F1 + Restart on the "
                        "controller (F1 held, then Restart) and give its update-mode port, which "
                        "has another COM number; 'corvanel ports' lists them");
}
