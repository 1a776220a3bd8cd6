#pragma once

#include <filesystem>

/// Writes a firmware image shaped like the sample into `folder` ("bench.fwu") and returns its
/// path: two regions of random bytes with a gap, about 504 KiB in 32-byte Intel HEX records
/// (`quick`: a quarter of it).
std::filesystem::path MakeBenchImage(const std::filesystem::path& folder, bool quick);

/// Writes an image as objcopy writes Intel HEX into `folder` ("objcopy16.hex") and returns its
/// path: 256 KiB of random bytes from the window's start in 16-byte records (`quick`: 64 KiB).
std::filesystem::path MakeObjcopyStyleImage(const std::filesystem::path& folder, bool quick);
