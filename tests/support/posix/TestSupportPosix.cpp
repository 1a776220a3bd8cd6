// The test support that runs programs and makes special files, on POSIX systems.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "tests/support/TestSupport.h"

namespace corvanel::test {

int RunProgram(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

std::vector<CUnusableFileKind> UnusableFileKinds(const std::string& goodStart, char filler,
                                                 std::size_t limit) {
    namespace fs = std::filesystem;
    return {
        {"Fifo", [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
        {"LinkToDevZero", [](const fs::path& file) { fs::create_symlink("/dev/zero", file); }},
        {"Huge",
         [goodStart, filler, limit](const fs::path& file) {
             std::string text = goodStart;
             text.resize(limit + 1, filler);
             std::ofstream(file, std::ios::binary) << text;
         }},
    };
}

}  // namespace corvanel::test
