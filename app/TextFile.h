#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

/// The largest file ReadSmallTextFile takes: far beyond any settings file or COM registry, far
/// below what would hurt to hold in memory.
inline constexpr std::size_t kMaxSmallTextFile = std::size_t{1} << 20;

/// Reads a small regular file whole into `content` (binary). The file is opened without
/// blocking and refused unless it is a regular file of at most kMaxSmallTextFile bytes, so a
/// FIFO, a device such as /dev/zero or a runaway file in its place is reported instead of
/// hanging the caller or filling its memory. False when it cannot be read, with the reason in
/// `*error`; `*missing` (when given) tells whether the file simply does not exist (nor could,
/// as when a folder on its path is a file).
bool ReadSmallTextFile(const std::filesystem::path& file, std::string& content,
                       std::string* error = nullptr, bool* missing = nullptr);
