#pragma once

// Windows only: how a test starts a program of its own.

#include <string>
#include <vector>

namespace corvanel::test {

/// The command line that starts `args[0]` with the rest as its arguments (UTF-8), quoted so
/// that the C run time of the program splits it back into exactly those arguments.
std::wstring CommandLineOf(const std::vector<std::string>& args);

}  // namespace corvanel::test
