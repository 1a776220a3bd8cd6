#pragma once

#include <functional>
#include <string>

/// Finds the device path of COMn; empty, with the reason in `*error` when given, if none.
using CPortResolver = std::function<std::string(int port, std::string* error)>;

/// Finds the device path for a port name: "COMn" in any case, or a device path (any name
/// with a '/', absolute or relative; on Windows also one with a '\') taken as it is; empty,
/// with the reason in `*error` when given, if none.
using CPortNameResolver = std::function<std::string(const std::string& name, std::string* error)>;

/// COMn through the system's port catalogue (Linux: the per-user COM registry, its present
/// devices and manual entries; Windows: "\\.\COMn").
std::string ResolveComPort(int port, std::string* error);

/// A port name through the system's port catalogue.
std::string ResolveComName(const std::string& name, std::string* error);
