#include "app/CommonProc.h"

#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

std::uint32_t CCommonProc::HexToInt(const char* text) {
    std::uint32_t value = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        std::uint32_t digit = 0;
        if (c >= '0' && c <= '9') {
            digit = c - 0x30u;
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 0x57u;
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 0x37u;
        } else {
            break;
        }
        value = value * 16u + digit;
    }
    return value;
}

bool CCommonProc::IsDigitsOfRadix(const char* text, int length, int radix) {
    if (text[0] == '\0') {
        return false;
    }
    for (int i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const bool decimal = c >= '0' && c <= '9';
        bool ok = true;
        if (radix == 10) {
            ok = decimal || (i == 0 && c == '-');
        } else if (radix == 16) {
            ok = decimal || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
        }
        if (!ok) {
            return false;
        }
    }
    return true;
}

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
