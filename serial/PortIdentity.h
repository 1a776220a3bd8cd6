#pragma once

#include <string>

#include "app/RunRecord.h"

class IPortCatalogue;

/// What is known of the port a run used: its COM number, device path and USB serial number,
/// looked up through the system's port catalogue (no port is opened). `com` 0 or `device`
/// empty when the run did not know that part.
CRunPort IdentifyPort(int com, const std::string& device);

/// The same through `catalogue`.
CRunPort IdentifyPort(IPortCatalogue& catalogue, int com, const std::string& device);
