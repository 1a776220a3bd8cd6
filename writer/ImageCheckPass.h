#pragma once

#include <cstdint>

class CLineSource;

/// First address of the controller's fixed vector area; records starting there are never sent.
inline constexpr std::uint32_t kVectorAreaStart = 0xFFFFFF80u;

/// The check pass: reads every line of `source` from its start, decides the format
/// (`intelHex`: some line begins with ":") and tests where the image ends against `areaEnd`
/// by the last data record near the end of the file, with the address offset in force at that
/// record. 0, -4 (an Intel HEX file without an end record, no data record where the last one
/// must be, or the file cannot be read) or -10 (the image ends above the window but below the
/// vector area). Leaves `source` at its end.
int RunCheckPass(CLineSource& source, std::uint32_t areaEnd, bool& intelHex);
