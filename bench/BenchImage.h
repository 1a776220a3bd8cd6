#pragma once

#include <filesystem>

/// Writes a firmware image shaped like the sample into `folder` ("bench.fwu") and returns its
/// path: two regions of random bytes with a gap, about 504 KiB in 32-byte Intel HEX records
/// (`quick`: a quarter of it).
std::filesystem::path MakeBenchImage(const std::filesystem::path& folder, bool quick);
