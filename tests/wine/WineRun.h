#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace corvanel::test {

/// What a run of a Windows program under wine left.
struct CWineRun {
    int nExit = -1;
    std::string strOut;
    std::string strErr;
};

/// The path `path` as a Windows program under wine names it (wine's drive Z: is the root).
std::string WindowsPath(const std::filesystem::path& path);

/// Runs `program` (a Windows program) with `args` under scripts/wine-run in the prefix
/// `prefix`, in the folder `dir`, with the variables `env` set, and waits for it to end; its
/// output is kept in files of `dir`.
CWineRun RunUnderWine(const std::filesystem::path& prefix, const std::filesystem::path& program,
                      const std::vector<std::string>& args, const std::filesystem::path& dir,
                      const std::vector<std::pair<std::string, std::string>>& env = {});

/// Maps COM`number` of the prefix to `device` (a link in its dosdevices folder, which wine
/// follows at once); gives the link, which the caller removes.
std::filesystem::path MapComPort(const std::filesystem::path& prefix,
                                 const std::filesystem::path& device, int number);

}  // namespace corvanel::test
