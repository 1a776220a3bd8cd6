#pragma once

#include <string>

#include "app/RunRecord.h"

/// n of a port name "COMn" (any case, n from 1); 0 for anything else.
int ComNumberFromName(const std::string& name);

/// What is known of the port a run used: its COM number, device path and USB serial number,
/// looked up through the per-user COM registry and the present devices (no port is opened).
/// `com` 0 or `device` empty when the run did not know that part.
CRunPort IdentifyPort(int com, const std::string& device);
