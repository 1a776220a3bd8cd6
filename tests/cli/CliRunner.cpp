#include "tests/cli/CliRunner.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "tests/support/TestSupport.h"

namespace corvanel::test {

CCliResult RunCorvanel(const std::vector<std::string>& args) {
    CTempDir dir;
    const std::string program = (BinDir() / "cli" / "corvanel").string();
    const std::string outPath = (dir.Path() / "out").string();
    const std::string errPath = (dir.Path() / "err").string();

    CCliResult result;
    const pid_t pid = fork();
    if (pid == 0) {
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& arg : args) {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
        result.nExit = WEXITSTATUS(status);
    }
    result.strOut = ReadFile(outPath);
    result.strErr = ReadFile(errPath);
    return result;
}

}  // namespace corvanel::test
