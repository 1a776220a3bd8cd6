#pragma once

// Telling a device from a file by its name on Windows: opening a device to look would raise its
// lines (a COM port's DTR). Windows builds only.

#include <string>

/// True when `path` names a device rather than a file: the system takes the reserved names
/// (COM1, NUL ...) for the devices, in any folder, and "\\.\NAME" names one outright.
bool NamesADevice(const std::wstring& path);
