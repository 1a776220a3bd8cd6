#pragma once

#include <cstdint>
#include <filesystem>

namespace corvanel::test {

/// Sets the modification time of `file` to `nanoseconds` since 1970, as exactly as the system
/// keeps it (std::filesystem rounds to seconds on Windows): a program that hides its change
/// puts the old time back this way.
void SetModificationTime(const std::filesystem::path& file, std::int64_t nanoseconds);

}  // namespace corvanel::test
