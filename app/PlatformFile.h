#pragma once

// The file layer: the few file operations the program needs, each with a POSIX side
// (app/posix/PlatformFilePosix.cpp, FileSystemPosix.cpp) and a Win32 side (app/win32/, the
// same names). Paths cross the Win32 boundary as UTF-16; a path made from UTF-8 text must come
// from PathFromUtf8 (std::filesystem::path of a std::string does not read it as UTF-8 there).
// A failure leaves its cause in errno, also on Windows (the system's code mapped to the
// nearest errno value); FileErrorText words it.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

/// What a path names.
enum class EFileKind { Regular, Directory, Fifo, Device, Socket, Other };

/// The kind as the program's messages name it: "a folder", "a FIFO", "a device", "a socket",
/// "not a regular file".
const char* FileKindText(EFileKind kind);

/// What the layer tells of a file.
struct CFileStatus {
    EFileKind eKind = EFileKind::Other;
    bool bLink = false;        ///< a symbolic link (or other reparse point), seen by LookAtEntry
    bool bOwnedByUser = true;  ///< owned by the user running the program (always true on Windows)
    std::uint64_t nSize = 0;
    std::int64_t nModifiedNs = 0;  ///< last write of the content, ns since 1970
    /// Last change of the content or the file's attributes, ns since 1970: a write that puts
    /// the old size and modification time back still moves it.
    std::int64_t nChangedNs = 0;
};

/// Looks at the entry `path` names without opening it and without following a link there.
/// False (errno set) when there is none or it cannot be seen.
bool LookAtEntry(const std::filesystem::path& path, CFileStatus& status);

/// How CPlatformFile::Open opens a file.
enum class EFileOpen {
    /// An existing regular file, for reading. Never waits (a FIFO has no writer) and never acts
    /// on a device: what is plainly no regular file is refused before it is opened, and what
    /// turns out to be none after it is closed again at once.
    Read,
    /// Reading and appending (every write lands at the end in one step); created, readable by
    /// the user alone, when missing. A link in its place or what is no regular file is refused.
    Append,
    /// Reading and writing, created when missing with the usual mode of a new file: a lock file,
    /// which other programs of the user open too. Any kind of file is taken.
    Lock,
};

/// An open file, closed (and its lock given up) when the object goes. The handle is the
/// platform's own (a descriptor, a HANDLE), kept opaque.
class CPlatformFile {
  public:
    CPlatformFile() = default;
    ~CPlatformFile();
    CPlatformFile(CPlatformFile&& other) noexcept;
    CPlatformFile& operator=(CPlatformFile&& other) noexcept;
    CPlatformFile(const CPlatformFile&) = delete;
    CPlatformFile& operator=(const CPlatformFile&) = delete;

    /// Opens `file` as `mode` says. False with errno set on failure; a file refused for its kind
    /// gives EISDIR (a folder) or EINVAL, with the kind in `*refusedKind`.
    bool Open(const std::filesystem::path& file, EFileOpen mode, EFileKind* refusedKind = nullptr);

    /// Creates a new file, readable and writable by the user alone, whose name is `pattern` with
    /// its last six characters (XXXXXX) replaced so that no file of that name existed;
    /// `pattern` receives the name. False with errno set when none can be made.
    bool CreateUnique(std::filesystem::path& pattern);

    /// Creates a file that only this process can reach and that disappears when it is closed:
    /// POSIX a file without a name in $TMPDIR (else /tmp), Windows a file in the user's
    /// temporary folder opened with delete-on-close and shared with nobody. False (errno).
    bool CreatePrivateTemporary();

    /// Closes the file; harmless when none is open.
    void Close();
    bool IsOpen() const { return m_hFile != kNoFile; }

    /// Kind, size and time stamps of the open file. False (errno) when they cannot be had.
    bool Status(CFileStatus& status) const;

    /// Reads up to `size` bytes at the file's position and moves it on; the count read, 0 at
    /// the end, -1 (errno) on error. (Kernel files that have no positions are read this way.)
    std::int64_t Read(void* buffer, std::size_t size);

    /// Reads up to `size` bytes at `offset`; the count read, 0 at the end, -1 (errno) on error.
    std::int64_t ReadAt(void* buffer, std::size_t size, std::uint64_t offset) const;

    /// Writes `size` bytes at the file's position (at the end for Append): the count written,
    /// fewer only when the disk is full, or -1 (errno) when nothing could be written.
    std::int64_t Write(const void* buffer, std::size_t size);

    /// Takes the whole-file lock, exclusive or shared, waiting for it when `wait` says so; held
    /// until Unlock or Close, and between threads and processes alike. False with errno
    /// EWOULDBLOCK when `wait` is false and another holds it, else with the cause.
    bool Lock(bool exclusive, bool wait);
    /// Gives the lock up; harmless when none is held.
    void Unlock();

    /// Writes what the file holds through to the disk.
    bool FlushToDisk();

    /// Gives the file the permission bits of `like` when it exists, else those of a new file
    /// under the umask (POSIX; on Windows a new file takes its folder's access rules, so this
    /// does nothing).
    bool TakePermissionsOf(const std::filesystem::path& like);

    /// Copies `source` from its start to its end into this file, at this file's start;
    /// `copied` receives the count. False (errno set) on failure.
    bool CopyFrom(const CPlatformFile& source, std::uint64_t& copied);

  private:
    static constexpr std::intptr_t kNoFile = -1;
    std::intptr_t m_hFile = kNoFile;
    bool m_bLocked = false;
};

/// Puts `from` in the place of `to` in one step: a reader of `to` sees the old content or the
/// new, never a mix, and one that holds `to` open (through this layer) keeps reading the old.
/// False (errno) when it cannot; `to` is then as it was.
bool RenameOver(const std::filesystem::path& from, const std::filesystem::path& to);

/// Removes the file `path` (not a folder). False (errno) when it cannot.
bool RemoveFile(const std::filesystem::path& path);

/// Writes the entries of `folder` through to the disk, so that a rename in it survives a crash
/// (POSIX; Windows renames write through already).
void FlushFolder(const std::filesystem::path& folder);

/// True when a file can be made in `folder`: found by making one (of a name no other file
/// has) and removing it again, not by guessing from the path or its attributes.
bool CanCreateFileIn(const std::filesystem::path& folder);

/// The path named by the UTF-8 text `text` (on POSIX its bytes as they are).
std::filesystem::path PathFromUtf8(std::string_view text);

/// The UTF-8 text of `path` (on POSIX its bytes as they are; on Windows a lone surrogate of
/// a UTF-16 name becomes U+FFFD).
std::string Utf8FromPath(const std::filesystem::path& path);

/// The text of an errno value set by this layer: on Windows the system's own words for the
/// failure behind it, where it was the last of this thread.
std::string FileErrorText(int error);

/// The id of this process, as temporary file names carry it.
long CurrentProcessId();

/// True unless the process `pid` has certainly ended (one of another user counts as running).
bool ProcessRuns(long pid);
