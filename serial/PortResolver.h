#pragma once

#include <functional>
#include <string>

#include "app/Result.h"

/// Finds the device path of COMn; fails (NotFound when the number names no present port) if
/// none.
using CPortResolver = std::function<CResult<std::string>(int port)>;

/// Finds the device path for a port name: "COMn" in any case, or a device path (any name
/// with a '/', absolute or relative; on Windows also one with a '\') taken as it is; fails if
/// none.
using CPortNameResolver = std::function<CResult<std::string>(const std::string& name)>;

/// COMn through the system's port catalogue (Linux: the per-user COM registry, its present
/// devices and manual entries; Windows: "\\.\COMn").
CResult<std::string> ResolveComPort(int port);

/// A port name through the system's port catalogue.
CResult<std::string> ResolveComName(const std::string& name);
