#include "tests/app/AppProbe.h"

#include "tests/support/TestSupport.h"

namespace corvanel::test {

std::filesystem::path AppProbePath() {
    return CORVANEL_APP_PROBE;
}

int RunAppProbe(const std::vector<std::string>& args, const std::filesystem::path& program) {
    std::vector<std::string> command{program.string()};
    command.insert(command.end(), args.begin(), args.end());
    return RunProgram(command);
}

std::string AskAppProbe(const std::string& command, const std::filesystem::path& program) {
    const CTempDir dir;
    const std::filesystem::path answer = dir.Path() / "answer";
    const int status = RunAppProbe({command, answer.string()}, program);
    if (status != 0) {
        return "failed with status " + std::to_string(status);
    }
    return ReadFile(answer);
}

long EndedProcessId() {
    return std::stol(AskAppProbe("pid"));
}

}  // namespace corvanel::test
