#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace corvanel::test {

/// Exit statuses of the probe program (tests/app/AppProbe.cpp).
inline constexpr int kProbeHeld = 10;
inline constexpr int kProbeUnavailable = 11;

/// The built probe program.
std::filesystem::path AppProbePath();

/// Runs the probe (`program`, by default the built one) with `args` and waits for it; its exit
/// status, or -1 when it did not run.
int RunAppProbe(const std::vector<std::string>& args,
                const std::filesystem::path& program = AppProbePath());

/// Runs the probe with `command` and a file for its answer; the answer, or `failed` with the
/// exit status when there is none.
std::string AskAppProbe(const std::string& command,
                        const std::filesystem::path& program = AppProbePath());

/// The id of a process that has ended: the probe's, once it is gone.
long EndedProcessId();

}  // namespace corvanel::test
