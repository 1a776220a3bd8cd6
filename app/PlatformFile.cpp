// The parts of the file layer that are the same on every platform.
#include "app/PlatformFile.h"

const char* FileKindText(EFileKind kind) {
    switch (kind) {
        case EFileKind::Directory:
            return "a folder";
        case EFileKind::Fifo:
            return "a FIFO";
        case EFileKind::Device:
            return "a device";
        case EFileKind::Socket:
            return "a socket";
        case EFileKind::Regular:
        case EFileKind::Other:
            break;
    }
    return "not a regular file";
}

CPlatformFile::~CPlatformFile() {
    Close();
}

CPlatformFile::CPlatformFile(CPlatformFile&& other) noexcept
    : m_hFile(other.m_hFile), m_bLocked(other.m_bLocked) {
    other.m_hFile = kNoFile;
    other.m_bLocked = false;
}

CPlatformFile& CPlatformFile::operator=(CPlatformFile&& other) noexcept {
    if (this != &other) {
        Close();
        m_hFile = other.m_hFile;
        m_bLocked = other.m_bLocked;
        other.m_hFile = kNoFile;
        other.m_bLocked = false;
    }
    return *this;
}

bool CanCreateFileIn(const std::filesystem::path& folder) {
    std::filesystem::path probe = folder / ".corvanel-probe-XXXXXX";
    CPlatformFile file;
    if (!file.CreateUnique(probe)) {
        return false;
    }
    file.Close();
    // A probe that cannot be removed again is left behind, but the folder took it: writable.
    RemoveFile(probe);
    return true;
}
