#pragma once

#include <filesystem>
#include <string>

#include "app/Result.h"

/// Replaces the file's content in one step: a temporary file in the same directory is written,
/// flushed to disk and renamed over the file, so a crash leaves the old or the new content,
/// never a mix. Creates missing directories, writes through a symbolic link to its target and
/// keeps an existing file's permission bits. Temporary files of the same target that a killed
/// writer left behind are removed first: those whose writer's process has ended, and any
/// older than an hour (a write takes milliseconds). Callers hold the file's lock (CFileLock
/// beside it).
CStatus WriteFileAtomically(const std::filesystem::path& file, const std::string& content);
