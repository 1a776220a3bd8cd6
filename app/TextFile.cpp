#include "app/TextFile.h"

#include <cerrno>

#include "app/PlatformFile.h"

namespace {

CStatus TooLarge(const std::filesystem::path& file) {
    return {ECause::NoSpace, "cannot read " + file.string() + ": larger than " +
                                 std::to_string(kMaxSmallTextFile >> 10) + " KiB"};
}

// Reads the open file `in` whole, one byte past the limit at most.
CResult<std::string> ReadWhole(CPlatformFile& in, const std::filesystem::path& file) {
    std::string content;
    char buffer[4096];
    for (;;) {
        const std::int64_t n = in.Read(buffer, sizeof buffer);
        if (n < 0) {
            return CStatus::FromErrno(errno, "cannot read " + file.string());
        }
        if (n == 0) {
            return content;
        }
        content.append(buffer, static_cast<std::size_t>(n));
        if (content.size() > kMaxSmallTextFile) {
            return TooLarge(file);
        }
    }
}

}  // namespace

CResult<std::string> ReadSmallTextFile(const std::filesystem::path& file) {
    CPlatformFile in;
    EFileKind kind = EFileKind::Regular;
    if (!in.Open(file, EFileOpen::Read, &kind)) {
        if (kind != EFileKind::Regular) {
            return CStatus(ECause::BadFormat, "cannot read " + file.string() + ": " +
                                                  FileKindText(kind) + ", not a regular file");
        }
        // ENOENT and ENOTDIR (a file where a folder should be) both give NotFound: either way
        // no such file exists.
        return CStatus::FromErrno(errno, "cannot open " + file.string());
    }
    CFileStatus status;
    if (!in.Status(status)) {
        return CStatus::FromErrno(errno, "cannot examine " + file.string());
    }
    if (status.nSize > kMaxSmallTextFile) {
        return TooLarge(file);
    }
    // The size is only a hint (the file may grow meanwhile, and some kernel files report a
    // size of their own): the read itself stops one byte past the limit.
    return ReadWhole(in, file);
}
