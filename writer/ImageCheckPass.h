#pragma once

#include <cstdint>

#include "writer/ImageNote.h"

class CLineSource;

/// First address of the controller's fixed vector area; records starting there are never sent.
inline constexpr std::uint32_t kVectorAreaStart = 0xFFFFFF80u;

/// What the check pass found out besides its result.
struct CCheckFindings {
    /// Some line begins with ":": the file is Intel HEX, else S-records.
    bool bIntelHex = false;
    /// Why the file was refused (empty when it passed).
    CImageNote refusal;
    /// What is doubtful about a file that passed (empty when nothing is).
    CImageNote warning;
};

/// The check pass: reads every line of `source` from its start, decides the format and tests
/// where the image ends against the write window `areaStart`..`areaEnd` by the last data
/// record near the end of the file (count records left aside), with the address offset in
/// force at that record. 0, -4 (an Intel HEX file without an end record, no data record where
/// the last one must be, or the file cannot be read) or -10 (the image ends above the window
/// but below the vector area; the refusal names the first record in file order that lies past
/// the window's end). Leaves `source` anywhere; the caller rewinds it.
int RunCheckPass(CLineSource& source, std::uint32_t areaStart, std::uint32_t areaEnd,
                 CCheckFindings& findings);
