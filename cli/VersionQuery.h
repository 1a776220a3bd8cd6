#pragma once

#include <string>

class CStopSignals;

/// What the controller said when asked for its registered version.
struct CVersionAnswer {
    bool bAnswered = false;  ///< bytes came back to FV_FR:
    std::string strVersion;  ///< what came before the reply's first CR LF ("" without one)
};

/// Asks the controller in normal mode on `portName` ("COMn" or a device path) for its registered
/// version with FV_FR: and reads the reply as the registration reads it, after the same 200 ms;
/// nothing is changed on the controller. No answer when the port cannot be opened.
CVersionAnswer ReadRegisteredVersion(const std::string& portName);
