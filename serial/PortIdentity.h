#pragma once

#include <string>

#include "app/RunRecord.h"

class IPortCatalogue;
struct CPortInfo;

/// A USB vendor and product id, four lowercase hex digits each ("1209", "0001").
struct CUsbId {
    std::string strVendorId;
    std::string strProductId;
};

/// Parses "VID:PID" (four hex digits each, in any case) into lowercase; false when it is not
/// that.
bool ParseUsbId(const std::string& text, CUsbId& id);
/// "vid:pid" in lowercase.
std::string UsbIdText(const CUsbId& id);
/// True when `port` carries the identity `id` (hex digits in any case).
bool HasUsbId(const CPortInfo& port, const CUsbId& id);

/// What is known of the port a run used: its COM number, device path and USB serial number,
/// looked up through the system's port catalogue (no port is opened). `com` 0 or `device`
/// empty when the run did not know that part.
CRunPort IdentifyPort(int com, const std::string& device);

/// The same through `catalogue`.
CRunPort IdentifyPort(IPortCatalogue& catalogue, int com, const std::string& device);
