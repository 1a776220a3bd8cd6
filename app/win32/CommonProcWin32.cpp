// The program's folder and the existence test on Windows, through the wide calls.
#include <windows.h>

#include <cstring>

#include "app/CommonProc.h"
#include "app/win32/WideTextWin32.h"

namespace {

/// The full path of the running program's file.
std::wstring ModuleFileName() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            return {};
        }
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);  // cut short: the path is longer
    }
}

std::wstring ModuleDirectory() {
    const std::wstring file = ModuleFileName();
    const std::size_t slash = file.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : file.substr(0, slash + 1);
}

/// The short (8.3) form of `path`; the long form where the volume keeps no short names.
std::wstring ShortForm(const std::wstring& path) {
    const DWORD length = GetShortPathNameW(path.c_str(), nullptr, 0);
    if (length == 0) {
        return path;
    }
    std::wstring shortPath(length, L'\0');
    const DWORD written = GetShortPathNameW(path.c_str(), shortPath.data(), length);
    if (written == 0 || written >= length) {
        return path;
    }
    shortPath.resize(written);
    return shortPath;
}

}  // namespace

std::string CCommonProc::GetModuleDirectory() {
    return Utf8FromWide(ModuleDirectory());
}

void CCommonProc::GetModuleDirectory(char* out, unsigned flags) {
    const std::wstring dir = ModuleDirectory();
    const std::string text = Utf8FromWide((flags & 1u) != 0 ? ShortForm(dir) : dir);
    // A directory that does not fit is written as an empty text, never cut into another path.
    if (text.size() >= kMaxPath) {
        out[0] = '\0';
        return;
    }
    std::memcpy(out, text.c_str(), text.size() + 1);
}

bool CCommonProc::PathExists(const char* path, bool directory) {
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW(WideFromUtf8(path).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return false;
    }
    FindClose(search);
    const bool isDirectory = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    return isDirectory == directory;
}
