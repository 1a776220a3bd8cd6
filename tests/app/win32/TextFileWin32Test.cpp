// What only Windows puts where a small text file is read: a pipe, a device's reserved name.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/app/TextFileCases.h"

namespace corvanel::test {

namespace {

/// A named pipe of ours, its server end open (and waiting for nobody) for the rest of the test
/// program, so that opening it as a client would succeed at once.
std::filesystem::path OpenPipe() {
    const std::wstring name = L"\\\\.\\pipe\\corvanel-test-" +
                              std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(GetTickCount64());
    const HANDLE server = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 4,
                                           4096, 4096, 0, nullptr);
    EXPECT_NE(server, INVALID_HANDLE_VALUE);
    return name;
}

}  // namespace

std::vector<CTextFileCase> PlatformTextFileCases() {
    namespace fs = std::filesystem;
    return {
        {"NamedPipe", [](const fs::path&) { return OpenPipe(); }, false, false, "a FIFO"},
        // NUL in any folder is the null device, not a file there.
        {"ReservedDeviceName", [](const fs::path& d) { return d / "NUL"; }, false, false,
         "a device"},
    };
}

}  // namespace corvanel::test
