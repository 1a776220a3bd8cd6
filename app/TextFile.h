#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "app/Result.h"

/// The largest file ReadSmallTextFile takes: far beyond any settings file or COM registry, far
/// below what would hurt to hold in memory.
inline constexpr std::size_t kMaxSmallTextFile = std::size_t{1} << 20;

/// Reads a small regular file whole (binary). The file is opened without
/// blocking and refused unless it is a regular file of at most kMaxSmallTextFile bytes, so a
/// FIFO, a device such as /dev/zero or a runaway file in its place is reported instead of
/// hanging the caller or filling its memory. The cause is NotFound exactly when the file simply
/// does not exist (nor could, as when a folder on its path is a file).
CResult<std::string> ReadSmallTextFile(const std::filesystem::path& file);
