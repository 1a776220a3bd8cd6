#include "writer/ImageSnapshot.h"

#include <cerrno>
#include <cstdint>

namespace {

bool SameVersion(const CFileStatus& before, const CFileStatus& after) {
    return before.nSize == after.nSize && before.nModifiedNs == after.nModifiedNs &&
           before.nChangedNs == after.nChangedNs;
}

/// Closes `copy` and gives false, errno kept.
bool Drop(CPlatformFile& copy) {
    const int error = errno;
    copy.Close();
    errno = error;
    return false;
}

}  // namespace

bool TakeFileSnapshot(const CPlatformFile& source, CPlatformFile& copy,
                      const std::function<void()>& beforeCopy) {
    CFileStatus before;
    if (!source.Status(before) || !copy.CreatePrivateTemporary()) {
        return Drop(copy);
    }
    if (beforeCopy) {
        beforeCopy();
    }
    std::uint64_t copied = 0;
    CFileStatus after;
    if (!copy.CopyFrom(source, copied) || !source.Status(after)) {
        return Drop(copy);
    }
    // A file written while it was copied gives no image that ever stood as a whole; the
    // change time moves with every write, even one that puts the old size and time back.
    if (!SameVersion(before, after) || copied != before.nSize) {
        errno = EAGAIN;
        return Drop(copy);
    }
    return true;
}
