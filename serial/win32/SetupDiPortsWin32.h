#pragma once

#include <string>
#include <vector>

class ISetupDi;

/// The port-list entries of the present devices of every class, in enumeration order: each
/// device's friendly name, else its description, when that text holds "(COM" (capitals, as
/// the system writes it). A device whose description cannot be read is left out, even with a
/// friendly name; a friendly name that cannot be read leaves the description. A buffer that
/// cannot be had ends the walk with the entries found so far. False, with no entries and the
/// reason in `*error` (when given), when the device set cannot be had.
bool ListComEntries(ISetupDi& api, std::vector<std::string>& entries, std::string* error);
