#pragma once

#include <filesystem>
#include <string>

#include "app/Result.h"

/// The per-user folder for the one-copy lock and its socket (Linux): $XDG_RUNTIME_DIR when it
/// is set, absolute, a directory owned by the user and writable by nobody else; otherwise the
/// configuration directory, created with mode 0700 when missing and held to the same rule.
/// Fails when neither can be used.
CResult<std::filesystem::path> InstanceDirectory();
