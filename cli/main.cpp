#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    (void)argc;
    (void)argv;
    std::fputs("usage: corvanel COMMAND ...\n", stderr);
    return 2;
}
