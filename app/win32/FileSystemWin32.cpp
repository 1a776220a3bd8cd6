// The file system calls of the file layer on Windows that need no open file: the wide calls.
#include <windows.h>

#include "app/PlatformFile.h"
#include "app/win32/FileErrorWin32.h"
#include "app/win32/WideTextWin32.h"

bool LookAtEntry(const std::filesystem::path& path, CFileStatus& status) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
        return FailWithLastError();
    }
    status.eKind = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? EFileKind::Directory
                                                                           : EFileKind::Regular;
    status.bLink = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    status.bOwnedByUser = true;
    status.nSize = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    status.nModifiedNs = NanosecondsSince1970(FileTimeValue(data.ftLastWriteTime));
    status.nChangedNs = status.nModifiedNs;
    return true;
}

bool RenameOver(const std::filesystem::path& from, const std::filesystem::path& to) {
    // ReplaceFileW, not MoveFileExW: a rename never replaces a file that someone holds open,
    // while ReplaceFileW does when the holder lets the file be deleted (as every handle of ours
    // does). It keeps the old file's attributes and access rules.
    if (ReplaceFileW(to.c_str(), from.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                     nullptr)) {
        return true;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
        return FailWith(error);
    }
    // Nothing to replace yet.
    return MoveFileExW(from.c_str(), to.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0 ||
           FailWithLastError();
}

bool RemoveFile(const std::filesystem::path& path) {
    return DeleteFileW(path.c_str()) != 0 || FailWithLastError();
}

void FlushFolder(const std::filesystem::path& /*folder*/) {
    // The renames of RenameOver are written through already.
}

std::filesystem::path PathFromUtf8(std::string_view text) {
    return std::filesystem::path(WideFromUtf8(text));
}

std::string Utf8FromPath(const std::filesystem::path& path) {
    return Utf8FromWide(path.native());
}

long CurrentProcessId() {
    return static_cast<long>(GetCurrentProcessId());
}

bool ProcessRuns(long pid) {
    const HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                                       static_cast<DWORD>(pid));
    if (process == nullptr) {
        // No such process; any other failure (one of another user) counts as running.
        return GetLastError() != ERROR_INVALID_PARAMETER;
    }
    const bool runs = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return runs;
}
