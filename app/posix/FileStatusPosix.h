#pragma once

// What the POSIX side of the file layer shares between its files: a stat result as the layer
// tells it.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

#include "app/PlatformFile.h"

/// The kind of file `mode` gives.
inline EFileKind KindOf(mode_t mode) {
    if (S_ISREG(mode)) {
        return EFileKind::Regular;
    }
    if (S_ISDIR(mode)) {
        return EFileKind::Directory;
    }
    if (S_ISFIFO(mode)) {
        return EFileKind::Fifo;
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return EFileKind::Device;
    }
    if (S_ISSOCK(mode)) {
        return EFileKind::Socket;
    }
    return EFileKind::Other;
}

/// A time stamp in nanoseconds since 1970.
inline std::int64_t Nanoseconds(const timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

/// What `info` tells, as the layer tells it.
inline void FillStatus(const struct stat& info, CFileStatus& status) {
    status.eKind = KindOf(info.st_mode);
    status.bLink = S_ISLNK(info.st_mode);
    status.bOwnedByUser = info.st_uid == ::geteuid();
    status.nSize = static_cast<std::uint64_t>(info.st_size);
    status.nModifiedNs = Nanoseconds(info.st_mtim);
    status.nChangedNs = Nanoseconds(info.st_ctim);
}
