// What only POSIX systems put where a small text file is read: FIFOs, device files, links.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>

#include "tests/app/TextFileCases.h"

namespace corvanel::test {

std::vector<CTextFileCase> PlatformTextFileCases() {
    namespace fs = std::filesystem;
    return {
        {"Fifo",
         [](const fs::path& d) {
             EXPECT_EQ(::mkfifo((d / "file").c_str(), 0600), 0);
             return d / "file";
         },
         false, false, "a FIFO"},
        {"LinkToDevZero",
         [](const fs::path& d) {
             fs::create_symlink("/dev/zero", d / "file");
             return d / "file";
         },
         false, false, "a device"},
        {"LinkToRegular",
         [](const fs::path& d) {
             std::ofstream(d / "real", std::ios::binary) << "0123456789";
             fs::create_symlink("real", d / "file");
             return d / "file";
         },
         true, false, ""},
        {"MissingSaysSo", [](const fs::path& d) { return d / "file"; }, false, true,
         "No such file"},
    };
}

}  // namespace corvanel::test
