#include <signal.h>

#include "cli/ToolPlatform.h"

int main(int argc, char** argv) {
    // Under a file-size limit the image's private copy fails cleanly (an open error) instead of
    // the process being killed.
    signal(SIGXFSZ, SIG_IGN);
    return ToolMain(argc, argv);
}
