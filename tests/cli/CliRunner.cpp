#include "tests/cli/CliRunner.h"

#include "tests/cli/ToolRun.h"
#include "tests/support/TestSupport.h"

namespace corvanel::test {

CCliResult RunCorvanel(const std::vector<std::string>& args) {
    CTempDir dir;
    CToolRun run(dir, args);
    CCliResult result;
    result.nExit = run.Wait();
    result.strOut = run.Out();
    result.strErr = run.Err();
    return result;
}

}  // namespace corvanel::test
