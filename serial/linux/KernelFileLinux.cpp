/*
 * Returns the first bytes of a file from a single read, with `text` left empty on failure.
 */
#include "serial/linux/KernelFileLinux.h"

#include <fcntl.h>
#include <unistd.h>

bool ReadKernelFile(const std::filesystem::path& file, std::string& text) {
    text.clear();
    // O_NOCTTY keeps a terminal opened here from becoming the program's controlling one.
    const int handle = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (handle < 0) {
        return false;
    }
    char buffer[4096];
    const ssize_t got = ::read(handle, buffer, sizeof buffer);
    ::close(handle);
    if (got < 0) {
        return false;
    }
    text.assign(buffer, static_cast<std::size_t>(got));
    return true;
}
