// Open files of the file layer on Windows: the wide calls, handles shared for reading, writing
// and deleting so that another program's replace of a file we read succeeds, LockFileEx for
// the locks.
#include <windows.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <random>

#include "app/PlatformFile.h"
#include "app/win32/DeviceNameWin32.h"
#include "app/win32/FileErrorWin32.h"

namespace {

// Every handle of ours lets others read, write, delete and rename the file meanwhile.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE Handle(std::intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

/// The name `pattern` with its last six characters replaced by random letters and digits.
std::wstring RandomName(std::wstring pattern) {
    static constexpr wchar_t kLetters[] =
        L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937 random(std::random_device{}() ^ GetCurrentProcessId() ^
                                     static_cast<unsigned>(GetTickCount64()));
    std::uniform_int_distribution<std::size_t> pick(0, std::size(kLetters) - 2);
    for (std::size_t i = pattern.size() >= 6 ? pattern.size() - 6 : 0; i < pattern.size(); ++i) {
        pattern[i] = kLetters[pick(random)];
    }
    return pattern;
}

/// A new file made from `pattern` (XXXXXX at its end); INVALID_HANDLE_VALUE with the error kept.
HANDLE CreateUniqueFile(std::wstring& pattern, DWORD share, DWORD flags) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::wstring name = RandomName(pattern);
        const HANDLE file = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr,
                                        CREATE_NEW, flags, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            pattern = name;
            return file;
        }
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
            return INVALID_HANDLE_VALUE;
        }
    }
    SetLastError(ERROR_FILE_EXISTS);
    return INVALID_HANDLE_VALUE;
}

EFileKind KindOfType(DWORD type) {
    switch (type) {
        case FILE_TYPE_CHAR:
            return EFileKind::Device;
        case FILE_TYPE_PIPE:
            return EFileKind::Fifo;
        default:
            return EFileKind::Other;
    }
}

/// False with errno EISDIR or EINVAL, and the kind told, unless `kind` is Regular.
bool Refuse(EFileKind kind, EFileKind* refusedKind) {
    if (refusedKind != nullptr) {
        *refusedKind = kind;
    }
    ForgetFailure();
    errno = kind == EFileKind::Directory ? EISDIR : EINVAL;
    return false;
}

}  // namespace

bool CPlatformFile::Open(const std::filesystem::path& file, EFileOpen mode,
                         EFileKind* refusedKind) {
    Close();
    const std::wstring& name = file.native();
    DWORD access = GENERIC_READ;
    DWORD disposition = OPEN_EXISTING;
    DWORD flags = FILE_ATTRIBUTE_NORMAL;
    switch (mode) {
        case EFileOpen::Read: {
            // Opening a device can act on it (a serial line raises DTR): what is plainly no
            // file is refused before it is opened.
            const DWORD attributes = GetFileAttributesW(name.c_str());
            if (attributes != INVALID_FILE_ATTRIBUTES &&
                (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
                return Refuse(EFileKind::Directory, refusedKind);
            }
            if (NamesADevice(name)) {
                return Refuse(EFileKind::Device, refusedKind);
            }
            break;
        }
        case EFileOpen::Append:
            // Without FILE_WRITE_DATA every write goes to the end in one step.
            access = GENERIC_READ | FILE_APPEND_DATA;
            disposition = OPEN_ALWAYS;
            flags |= FILE_FLAG_OPEN_REPARSE_POINT;  // the link itself, to be refused below
            break;
        case EFileOpen::Lock:
            access = GENERIC_READ | GENERIC_WRITE;
            disposition = OPEN_ALWAYS;
            break;
    }
    const HANDLE handle =
        CreateFileW(name.c_str(), access, kShareAll, nullptr, disposition, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return FailWithLastError();
    }
    m_hFile = reinterpret_cast<std::intptr_t>(handle);
    if (mode == EFileOpen::Lock) {
        return true;
    }
    // A pipe or a device opened under a file's name: no disk file, no image or record.
    const DWORD type = GetFileType(handle);
    BY_HANDLE_FILE_INFORMATION info{};
    bool refused = false;
    EFileKind kind = EFileKind::Regular;
    if (type != FILE_TYPE_DISK) {
        kind = KindOfType(type);
        refused = true;
    } else if (!GetFileInformationByHandle(handle, &info)) {
        const DWORD error = GetLastError();
        Close();
        return FailWith(error);
    } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        kind = EFileKind::Directory;
        refused = true;
    } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        Close();
        return FailWith(ERROR_CANT_RESOLVE_FILENAME);
    }
    if (refused) {
        Close();
        return Refuse(kind, refusedKind);
    }
    return true;
}

bool CPlatformFile::CreateUnique(std::filesystem::path& pattern) {
    Close();
    std::wstring name = pattern.native();
    const HANDLE handle = CreateUniqueFile(name, FILE_SHARE_READ, FILE_ATTRIBUTE_NORMAL);
    if (handle == INVALID_HANDLE_VALUE) {
        return FailWithLastError();
    }
    pattern = name;
    m_hFile = reinterpret_cast<std::intptr_t>(handle);
    return true;
}

bool CPlatformFile::CreatePrivateTemporary() {
    Close();
    std::array<wchar_t, MAX_PATH + 1> folder{};
    const DWORD length = GetTempPathW(static_cast<DWORD>(folder.size()), folder.data());
    if (length == 0 || length >= folder.size()) {
        return FailWithLastError();
    }
    std::wstring name = std::wstring(folder.data(), length) + L"corvanel-image-XXXXXX";
    // Shared with nobody and gone with its handle: no other program can open or keep it.
    const HANDLE handle =
        CreateUniqueFile(name, 0, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE);
    if (handle == INVALID_HANDLE_VALUE) {
        return FailWithLastError();
    }
    m_hFile = reinterpret_cast<std::intptr_t>(handle);
    return true;
}

void CPlatformFile::Close() {
    if (m_hFile != kNoFile) {
        // Closing gives a lock up only when the system gets round to it: at once here.
        Unlock();
        CloseHandle(Handle(m_hFile));
        m_hFile = kNoFile;
    }
}

bool CPlatformFile::Status(CFileStatus& status) const {
    const HANDLE handle = Handle(m_hFile);
    const DWORD type = GetFileType(handle);
    FILE_BASIC_INFO basic{};
    LARGE_INTEGER size{};
    if (type != FILE_TYPE_DISK) {
        status = CFileStatus{};
        status.eKind = KindOfType(type);
        return true;
    }
    if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) ||
        !GetFileSizeEx(handle, &size)) {
        return FailWithLastError();
    }
    status.eKind = (basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? EFileKind::Directory
                                                                          : EFileKind::Regular;
    status.bLink = (basic.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    status.bOwnedByUser = true;
    status.nSize = static_cast<std::uint64_t>(size.QuadPart);
    status.nModifiedNs = NanosecondsSince1970(basic.LastWriteTime.QuadPart);
    status.nChangedNs = NanosecondsSince1970(basic.ChangeTime.QuadPart);
    return true;
}

std::int64_t CPlatformFile::Read(void* buffer, std::size_t size) {
    const DWORD wanted = size > (DWORD{1} << 30) ? (DWORD{1} << 30) : static_cast<DWORD>(size);
    DWORD count = 0;
    if (!ReadFile(Handle(m_hFile), buffer, wanted, &count, nullptr)) {
        FailWithLastError();
        return -1;
    }
    return count;
}

std::int64_t CPlatformFile::ReadAt(void* buffer, std::size_t size, std::uint64_t offset) const {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    const DWORD wanted = size > (DWORD{1} << 30) ? (DWORD{1} << 30) : static_cast<DWORD>(size);
    DWORD count = 0;
    if (!ReadFile(Handle(m_hFile), buffer, wanted, &count, &at)) {
        const DWORD error = GetLastError();
        if (error == ERROR_HANDLE_EOF) {
            return 0;
        }
        FailWith(error);
        return -1;
    }
    return count;
}

std::int64_t CPlatformFile::Write(const void* buffer, std::size_t size) {
    const char* bytes = static_cast<const char*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        const std::size_t rest = size - done;
        const DWORD wanted = rest > (DWORD{1} << 30) ? (DWORD{1} << 30) : static_cast<DWORD>(rest);
        DWORD count = 0;
        if (!WriteFile(Handle(m_hFile), bytes + done, wanted, &count, nullptr) || count == 0) {
            if (count == 0 && GetLastError() == ERROR_SUCCESS) {
                SetLastError(ERROR_HANDLE_DISK_FULL);
            }
            FailWithLastError();
            return done > 0 ? static_cast<std::int64_t>(done) : -1;
        }
        done += count;
    }
    return static_cast<std::int64_t>(done);
}

bool CPlatformFile::Lock(bool exclusive, bool wait) {
    OVERLAPPED whole{};
    const DWORD flags =
        (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0) | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
    if (!LockFileEx(Handle(m_hFile), flags, 0, MAXDWORD, MAXDWORD, &whole)) {
        return FailWithLastError();
    }
    m_bLocked = true;
    return true;
}

void CPlatformFile::Unlock() {
    if (m_bLocked) {
        OVERLAPPED whole{};
        UnlockFileEx(Handle(m_hFile), 0, MAXDWORD, MAXDWORD, &whole);
        m_bLocked = false;
    }
}

bool CPlatformFile::FlushToDisk() {
    return FlushFileBuffers(Handle(m_hFile)) != 0 || FailWithLastError();
}

bool CPlatformFile::TakePermissionsOf(const std::filesystem::path& /*like*/) {
    return true;
}

bool CPlatformFile::CopyFrom(const CPlatformFile& source, std::uint64_t& copied) {
    copied = 0;
    std::array<char, 64 * 1024> buffer;
    for (;;) {
        const std::int64_t count = source.ReadAt(buffer.data(), buffer.size(), copied);
        if (count < 0) {
            return false;
        }
        if (count == 0) {
            return true;
        }
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(copied);
        at.OffsetHigh = static_cast<DWORD>(copied >> 32);
        DWORD written = 0;
        if (!WriteFile(Handle(m_hFile), buffer.data(), static_cast<DWORD>(count), &written, &at)) {
            return FailWithLastError();
        }
        if (written != static_cast<DWORD>(count)) {
            return FailWith(ERROR_HANDLE_DISK_FULL);
        }
        copied += static_cast<std::uint64_t>(count);
    }
}
