// The test support that runs programs and makes special files, on Windows.
#include <windows.h>

#include <fstream>

#include "tests/support/TestSupport.h"
#include "tests/support/win32/CommandLineWin32.h"

namespace corvanel::test {

namespace {

std::wstring Wide(const std::string& text) {
    if (text.empty()) {
        return {};
    }
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                        length);
    return wide;
}

// One argument as the C run time of the child splits its command line again.
std::wstring Quoted(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) {
        return arg;
    }
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted.push_back(c);
    }
    quoted.append(2 * backslashes, L'\\');
    return quoted + L"\"";
}

}  // namespace

std::wstring CommandLineOf(const std::vector<std::string>& args) {
    std::wstring commandLine;
    for (const std::string& arg : args) {
        commandLine += (commandLine.empty() ? L"" : L" ") + Quoted(Wide(arg));
    }
    return commandLine;
}

int RunProgram(const std::vector<std::string>& args) {
    std::wstring commandLine = CommandLineOf(args);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        return -1;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    const bool got = GetExitCodeProcess(process.hProcess, &code) != 0;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return got ? static_cast<int>(code) : -1;
}

std::vector<CUnusableFileKind> UnusableFileKinds(const std::string& goodStart, char filler,
                                                 std::size_t limit) {
    namespace fs = std::filesystem;
    // Windows has no FIFOs or device links in the file system: only the file that is too big.
    return {
        {"Huge",
         [goodStart, filler, limit](const fs::path& file) {
             std::string text = goodStart;
             text.resize(limit + 1, filler);
             std::ofstream(file, std::ios::binary) << text;
         }},
    };
}

}  // namespace corvanel::test
