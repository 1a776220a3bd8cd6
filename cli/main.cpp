#include <cstdio>
#include <cstring>

#include "app/Version.h"
#include "cli/Commands.h"
#include "cli/ToolOutput.h"
#include "cli/ToolPlatform.h"

namespace {

struct CCommand {
    const char* name;
    int (*run)(int argc, char** argv);
    const char* summary;
};

constexpr CCommand kCommands[] = {
    {"history", RunHistory, "show the last writes and registrations from the run record"},
    {"inspect", RunInspect, "check a firmware file offline and show the frames a write would send"},
    {"ports", RunPorts, "list serial ports with their COM numbers"},
    {"register", RunRegister, "register firmware version 01.033 in the controller in normal mode"},
    {"station", RunStation, "update many controllers at once, hands-free, a record per unit"},
    {"update", RunUpdate,
     "write, wait for the restart, register and confirm the version: a whole update"},
    {"write", RunWrite, "write a firmware image into the controller in update mode"},
};

void PrintUsage(std::FILE* out) {
    std::fputs(
        "usage: corvanel COMMAND [ARGS]\n"
        "       corvanel --help | --version\n\ncommands:\n",
        out);
    for (const CCommand& command : kCommands) {
        std::fprintf(out, "  %-10s %s\n", command.name, command.summary);
    }
    std::fputs("\n'corvanel COMMAND --help' tells more.\n", out);
}

}  // namespace

int ToolMain(int argc, char** argv) {
    if (argc < 2) {
        PrintUsage(stderr);
        return kExitUsage;
    }
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0 ||
        std::strcmp(argv[1], "help") == 0) {
        PrintUsage(stdout);
        return 0;
    }
    if (std::strcmp(argv[1], "--version") == 0) {
        // The version is the result here: a script that reads it learns of a lost line.
        std::fputs(VersionText("corvanel").c_str(), stdout);
        return OutputWritten("corvanel --version") ? 0 : kExitOutput;
    }
    for (const CCommand& command : kCommands) {
        if (std::strcmp(argv[1], command.name) == 0) {
            return command.run(argc - 1, argv + 1);
        }
    }
    std::fprintf(stderr, "corvanel: unknown command '%s'\n", TerminalText(argv[1]).c_str());
    PrintUsage(stderr);
    return kExitUsage;
}
