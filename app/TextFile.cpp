#include "app/TextFile.h"

#include <cerrno>

#include "app/PlatformFile.h"

namespace {

bool Refuse(std::string* error, const std::string& text) {
    if (error != nullptr) {
        *error = text;
    }
    return false;
}

std::string ErrnoText(const std::string& what, const std::filesystem::path& path, int err) {
    return what + " " + path.string() + ": " + FileErrorText(err);
}

}  // namespace

bool ReadSmallTextFile(const std::filesystem::path& file, std::string& content, std::string* error,
                       bool* missing) {
    content.clear();
    if (missing != nullptr) {
        *missing = false;
    }
    CPlatformFile in;
    EFileKind kind = EFileKind::Regular;
    if (!in.Open(file, EFileOpen::Read, &kind)) {
        const int err = errno;
        if (kind != EFileKind::Regular) {
            return Refuse(error, "cannot read " + file.string() + ": " + FileKindText(kind) +
                                     ", not a regular file");
        }
        if (missing != nullptr) {
            *missing = err == ENOENT || err == ENOTDIR;  // either way no such file exists
        }
        return Refuse(error, ErrnoText("cannot open", file, err));
    }
    CFileStatus status;
    if (!in.Status(status)) {
        return Refuse(error, ErrnoText("cannot examine", file, errno));
    }
    const std::string tooLarge = "cannot read " + file.string() + ": larger than " +
                                 std::to_string(kMaxSmallTextFile >> 10) + " KiB";
    if (status.nSize > kMaxSmallTextFile) {
        return Refuse(error, tooLarge);
    }
    // The size is only a hint (the file may grow meanwhile, and some kernel files report a
    // size of their own): the read itself stops one byte past the limit.
    char buffer[4096];
    for (;;) {
        const std::int64_t n = in.Read(buffer, sizeof buffer);
        if (n < 0) {
            const int err = errno;
            content.clear();
            return Refuse(error, ErrnoText("cannot read", file, err));
        }
        if (n == 0) {
            return true;
        }
        content.append(buffer, static_cast<std::size_t>(n));
        if (content.size() > kMaxSmallTextFile) {
            content.clear();
            return Refuse(error, tooLarge);
        }
    }
}
