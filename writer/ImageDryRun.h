#pragma once

#include "writer/ImageNote.h"

class CLineSource;
class CMainPass;

/// The dry run the check makes before anything is sent: `pass` reads all of `source` as a
/// write would, and every byte it would send is held against the bytes sent before it. A
/// record that gives an address a value other than the one an earlier record gave it is
/// refused (-4); a repeat of the same values is not (toolchains write such repeats). Returns
/// kNextEnd (0) when a write would reach the end of the image, else the stop (-4, -13) with
/// `refusal` naming the first offending line in file order. Leaves `pass` at the end of a
/// pass; the caller resets it.
///
/// Memory follows the image's layout, not its size: the set of addresses given is kept as
/// ranges, and values are kept only for the addresses given more than once, which a second
/// read compares (a third read, on a refusal only, finds the line that gave the first value).
int RunDryRun(CLineSource& source, CMainPass& pass, bool intelHex, CImageNote& refusal);
