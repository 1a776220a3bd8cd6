#pragma once

// What the fuzz targets share: the check that aborts with what broke, and for the image
// targets, the write windows they read in and the input as a file the reader opens by path.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzz {

/// Aborts (the fuzzer keeps the input) when `condition` is false, naming the broken promise.
inline void Require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

struct CWindow {
    std::uint32_t dwStart;
    std::uint32_t dwEnd;
};

/// The controller's window, the whole address space, a 16-bit window.
inline constexpr CWindow kWindows[] = {
    {0xFFF80000u, 0xFFFFDFFFu},
    {0x00000000u, 0xFFFFFFFFu},
    {0x00001000u, 0x0000EFFFu},
};

/// The input as a file: one memory file, rewritten for every input; its path.
inline std::string InputAsFile(const std::uint8_t* data, std::size_t size) {
    static const int memoryFile = memfd_create("image", MFD_CLOEXEC);
    Require(memoryFile >= 0, "memfd_create");
    Require(ftruncate(memoryFile, 0) == 0, "ftruncate");
    Require(size == 0 || pwrite(memoryFile, data, size, 0) == static_cast<ssize_t>(size), "pwrite");
    return "/proc/self/fd/" + std::to_string(memoryFile);
}

}  // namespace fuzz
