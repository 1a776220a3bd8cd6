// The failures of the file layer on Windows: errno for the callers, the system's words kept.
#include "app/win32/FileErrorWin32.h"

#include <cerrno>
#include <cstring>

#include "app/PlatformFile.h"
#include "app/win32/WideTextWin32.h"

namespace {

// The Win32 code behind the last failure of this thread, for FileErrorText.
thread_local DWORD t_nLastError = 0;

int ErrnoOf(DWORD code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
            return ENOENT;
        case ERROR_DIRECTORY:
            return ENOTDIR;
        case ERROR_ACCESS_DENIED:
        case ERROR_WRITE_PROTECT:
        case ERROR_PRIVILEGE_NOT_HELD:
            return EACCES;
        case ERROR_SHARING_VIOLATION:
            return EBUSY;
        case ERROR_LOCK_VIOLATION:
        case ERROR_IO_PENDING:
            return EWOULDBLOCK;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_INVALID_NAME:
        case ERROR_INVALID_PARAMETER:
            return EINVAL;
        case ERROR_FILENAME_EXCED_RANGE:
            return ENAMETOOLONG;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return ENOMEM;
        case ERROR_CANT_RESOLVE_FILENAME:
            return ELOOP;
        case ERROR_NOT_SUPPORTED:
        case ERROR_INVALID_FUNCTION:
            return ENOTSUP;
        default:
            return EIO;
    }
}

}  // namespace

bool FailWith(DWORD code) {
    t_nLastError = code;
    errno = ErrnoOf(code);
    return false;
}

bool FailWithLastError() {
    return FailWith(GetLastError());
}

void ForgetFailure() {
    t_nLastError = 0;
}

std::string FileErrorText(int error) {
    if (t_nLastError != 0 && ErrnoOf(t_nLastError) == error) {
        return SystemErrorText(t_nLastError);
    }
    return std::strerror(error);
}
