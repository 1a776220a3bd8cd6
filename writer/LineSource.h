#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/PlatformFile.h"

/// Longest line, without its LF, that CLineSource hands out whole. Every valid record is
/// far shorter (at most 521 characters), so a longer line is never a record.
inline constexpr std::size_t kMaxLineLength = 1024;

/// What one CLineSource::ReadLine call met.
enum class ELineResult {
    Line,     ///< a line is ready
    TooLong,  ///< a line longer than kMaxLineLength; it was skipped, not stored
    End,      ///< end of the file, nothing more to read
    Error,    ///< the copy could not be read, or it is not what was taken
};

/// Reads a file in binary, one line at a time, through a small fixed buffer. A line ends
/// at LF; one CR before the LF is removed. The text conventions of the tools that write image
/// files are undone here, once for every pass: a UTF-8 byte-order mark at the start of the
/// file is skipped, lines that are empty or hold only blanks are skipped (they still count
/// in the line numbers), and a Ctrl-Z (1Ah) followed by nothing but Ctrl-Z, CR and LF ends
/// the file, as a text-mode read ends there. Memory use does not depend on the file. What is
/// read is a private copy of the file taken when it was opened, so every pass sees the same
/// bytes whatever happens to the file meanwhile.
class CLineSource {
  public:
    CLineSource() = default;
    ~CLineSource();
    CLineSource(const CLineSource&) = delete;
    CLineSource& operator=(const CLineSource&) = delete;

    /// Opens the regular file `path` (UTF-8) without waiting on it, copies it (see
    /// TakeFileSnapshot) and takes its size. False (errno set) when it cannot be opened, is no
    /// regular file (EINVAL, EISDIR), changed while it was copied (EAGAIN) or cannot be copied
    /// (ENOSPC ...).
    bool Open(const std::string& path);
    /// Closes the file; harmless when none is open.
    void Close();
    bool IsOpen() const { return m_file.IsOpen(); }

    /// Size in bytes, taken when the file was opened.
    std::uint64_t GetSize() const { return m_nSize; }
    /// Bytes from the start of the file up to the end of the last line read.
    std::uint64_t GetPosition() const { return m_nPosition; }
    /// 1-based number of the last line read (skipped lines counted); 0 before the first.
    std::uint64_t GetLineNumber() const { return m_nLine; }

    /// SHA-256 of the copy every pass reads, as 64 hex digits; empty when none is open or it
    /// cannot be read. Reads the copy apart from the passes (their position stays).
    std::string Sha256Hex() const;

    /// Back to the start of the file. False when none is open.
    bool Rewind();

    /// Reads the next line that is not blank into `line` (valid until the next call). For
    /// TooLong, `line` holds the first kMaxLineLength bytes of the line, so its start can still
    /// be judged. At the end, a copy whose size or modification time differs from when it was
    /// taken, or that gave fewer bytes than its size, gives Error rather than End.
    ELineResult ReadLine(std::string_view& line);

  private:
    [[gnu::always_inline]] ELineResult ReadAnyLine(std::string_view& line);
    bool Fill();
    bool IsUnchanged() const;
    bool FindTextEnd();

    static constexpr std::size_t kBufferSize = 16 * 1024;

    CPlatformFile m_file;  // the private copy
    std::uint64_t m_nSize = 0;
    std::int64_t m_nModifiedNs = 0;
    // Where the text ends: the file's size, or the closing Ctrl-Z.
    std::uint64_t m_nTextEnd = 0;
    // Bytes taken from the copy so far.
    std::uint64_t m_nReadOffset = 0;
    std::uint64_t m_nPosition = 0;
    std::uint64_t m_nLine = 0;
    std::size_t m_nBufferStart = 0;
    std::size_t m_nBufferEnd = 0;
    bool m_bEof = false;
    bool m_bError = false;
    std::array<char, kBufferSize> m_szBuffer{};
    std::array<char, kMaxLineLength + 1> m_szLine{};
};
