/*
 * Sorts system error numbers into the few causes of ECause; library error codes and statuses built
 * from errno share one table, so changing a case changes both.
 */
#include "app/Result.h"

#include <cerrno>

#include "app/PlatformFile.h"

ECause CauseOfErrno(int error) {
    switch (error) {
        case 0:
            return ECause::Io;  // a failure whose call left no number still failed
        case ENOENT:
        case ENOTDIR:
            return ECause::NotFound;
        case EACCES:
        case EPERM:
        case EROFS:
            return ECause::AccessDenied;
        case EBUSY:
        case EWOULDBLOCK:
        case ETXTBSY:
            return ECause::Busy;
        case ENOSPC:
        case EFBIG:
            return ECause::NoSpace;
        case EINTR:
        case ECANCELED:
            return ECause::Cancelled;
        default:
            return ECause::Io;
    }
}

ECause CauseOfCode(const std::error_code& code) {
    const std::error_condition portable = code.default_error_condition();
    // A code without an errno equivalent keeps its own category, where the same number means
    // something else, so it becomes Io.
    return portable.category() == std::generic_category() ? CauseOfErrno(portable.value())
                                                          : ECause::Io;
}

CStatus CStatus::FromErrno(int error, const std::string& what) {
    // Even with `error` 0 this is a failure: cause Io, Code() 0.
    return CStatus(CauseOfErrno(error), what + ": " + FileErrorText(error), error);
}
