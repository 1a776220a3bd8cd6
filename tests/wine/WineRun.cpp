/*
 * Runs a Windows program as a child process through the wine launcher and gathers its exit status
 * and output, with helpers that put host paths and devices under names such a program can use. The
 * child's output goes through two files in the run's folder, which the parent reads once the child
 * has ended.
 */
#include "tests/wine/WineRun.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/TestSupport.h"

namespace corvanel::test {

namespace fs = std::filesystem;

std::string WindowsPath(const fs::path& path) {
    // Needs an absolute path: "/tmp/a.hex" becomes "Z:\tmp\a.hex".
    std::string text = "Z:" + path.string();
    for (char& c : text) {
        if (c == '/') {
            c = '\\';
        }
    }
    return text;
}

CWineRun RunUnderWine(const fs::path& prefix, const fs::path& program,
                      const std::vector<std::string>& args, const fs::path& dir,
                      const std::vector<std::pair<std::string, std::string>>& env) {
    // `dir` must be absolute, since the child opens these paths after its chdir and the parent
    // reads them from its own folder.
    const fs::path out = dir / "out";
    const fs::path err = dir / "err";
    std::vector<std::string> all = {CORVANEL_WINE_RUN, program.string()};
    all.insert(all.end(), args.begin(), args.end());
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) {
            _exit(126);
        }
        setenv("WINEPREFIX", prefix.c_str(), 1);
        for (const auto& [name, value] : env) {
            setenv(name.c_str(), value.c_str(), 1);
        }
        const int in = open("/dev/null", O_RDONLY);
        const int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(in, 0);
        dup2(outFd, 1);
        dup2(errFd, 2);
        std::vector<char*> argv;
        // argv points into the strings of `all`, so `all` must not change before execv.
        for (std::string& arg : all) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    CWineRun run;
    int status = 0;
    // nExit stays -1 if fork fails or a signal ends the child; 126 means chdir failed, 127 that
    // execv did.
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
        run.nExit = WEXITSTATUS(status);
    }
    run.strOut = ReadFile(out);
    run.strErr = ReadFile(err);
    return run;
}

fs::path MapComPort(const fs::path& prefix, const fs::path& device, int number) {
    const fs::path link = prefix / "dosdevices" / ("com" + std::to_string(number));
    std::error_code ec;
    fs::create_directories(link.parent_path(), ec);
    // A link left by an earlier run would make create_symlink throw.
    fs::remove(link, ec);
    fs::create_symlink(device, link);
    return link;
}

}  // namespace corvanel::test
