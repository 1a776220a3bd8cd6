// The program's folder and the existence test on POSIX systems.
#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "app/CommonProc.h"

std::string CCommonProc::GetModuleDirectory() {
    std::vector<char> buffer(4096);
    for (;;) {
        const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) {
            return {};
        }
        if (static_cast<std::size_t>(n) < buffer.size()) {
            std::string path(buffer.data(), static_cast<std::size_t>(n));
            return path.substr(0, path.rfind('/') + 1);
        }
        buffer.resize(buffer.size() * 2);
    }
}

void CCommonProc::GetModuleDirectory(char* out, unsigned /*flags*/) {
    // There are no short names here: the short form is the long form.
    const std::string dir = GetModuleDirectory();
    if (dir.size() >= kMaxPath) {
        out[0] = '\0';
        return;
    }
    std::memcpy(out, dir.c_str(), dir.size() + 1);
}

namespace {
bool IsDirectoryEntry(const char* path, bool& isDirectory) {
    struct stat st {};
    if (stat(path, &st) != 0) {
        return false;
    }
    isDirectory = S_ISDIR(st.st_mode);
    return true;
}
}  // namespace

bool CCommonProc::PathExists(const char* path, bool directory) {
    bool isDirectory = false;
    if (IsDirectoryEntry(path, isDirectory)) {
        return isDirectory == directory;
    }
    if (std::strpbrk(path, "*?") == nullptr) {
        return false;
    }
    glob_t matches{};
    bool found = false;
    if (glob(path, GLOB_NOSORT, nullptr, &matches) == 0 && matches.gl_pathc > 0) {
        found = IsDirectoryEntry(matches.gl_pathv[0], isDirectory) && isDirectory == directory;
    }
    globfree(&matches);
    return found;
}
