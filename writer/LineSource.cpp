#include "writer/LineSource.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "app/Sha256.h"
#include "writer/ImageSnapshot.h"

CLineSource::~CLineSource() {
    Close();
}

bool CLineSource::Open(const std::string& path) {
    Close();
    // Every pass reads a private copy taken now, so the bytes sent are the bytes checked
    // whatever happens to the file during the write. What is no regular file is refused
    // before it is opened or at once after: a pipe or a device can neither be rewound for
    // the next pass nor give a size that means anything for progress.
    CPlatformFile source;
    CPlatformFile copy;
    if (!source.Open(PathFromUtf8(path), EFileOpen::Read) || !TakeFileSnapshot(source, copy)) {
        return false;
    }
    source.Close();
    CFileStatus status;
    if (!copy.Status(status)) {
        return false;
    }
    m_file = std::move(copy);
    m_nSize = status.nSize;
    m_nModifiedNs = status.nModifiedNs;
    if (!FindTextEnd()) {
        const int error = errno;
        Close();
        errno = error;
        return false;
    }
    return Rewind();
}

void CLineSource::Close() {
    m_file.Close();
    m_nSize = 0;
    m_nTextEnd = 0;
    m_nReadOffset = 0;
    m_nPosition = 0;
    m_nLine = 0;
    m_nBufferStart = 0;
    m_nBufferEnd = 0;
    m_bEof = false;
    m_bError = false;
}

std::string CLineSource::Sha256Hex() const {
    if (!m_file.IsOpen()) {
        return {};
    }
    CSha256 hash;
    std::array<char, kBufferSize> buffer{};
    std::uint64_t at = 0;
    for (;;) {
        const std::int64_t count = m_file.ReadAt(buffer.data(), buffer.size(), at);
        if (count < 0) {
            return {};
        }
        if (count == 0) {
            break;
        }
        hash.Update(buffer.data(), static_cast<std::size_t>(count));
        at += static_cast<std::uint64_t>(count);
    }
    return at == m_nSize ? CSha256::Hex(hash.Finish()) : std::string();
}

bool CLineSource::FindTextEnd() {
    // Only the file's tail is looked at: the run of Ctrl-Z, CR and LF it ends with. The first
    // Ctrl-Z in that run is where a text-mode read would stop; one anywhere before it is
    // left in the text, where the record it stands in is refused.
    m_nTextEnd = m_nSize;
    std::uint64_t at = m_nSize;
    std::array<char, 4096> chunk{};
    while (at > 0) {
        const std::size_t length =
            static_cast<std::size_t>(std::min<std::uint64_t>(at, chunk.size()));
        const std::uint64_t from = at - length;
        std::size_t got = 0;
        while (got < length) {
            const std::int64_t count = m_file.ReadAt(chunk.data() + got, length - got, from + got);
            if (count <= 0) {
                if (count == 0) {
                    errno = EIO;  // shorter than its size: not the copy that was taken
                }
                return false;
            }
            got += static_cast<std::size_t>(count);
        }
        for (std::size_t i = length; i > 0; --i) {
            const char c = chunk[i - 1];
            if (c == '\x1A') {
                m_nTextEnd = from + i - 1;
            } else if (c != '\r' && c != '\n') {
                return true;
            }
        }
        at = from;
    }
    return true;
}

bool CLineSource::Rewind() {
    m_nReadOffset = 0;
    m_nLine = 0;
    m_nPosition = 0;
    m_nBufferStart = 0;
    m_nBufferEnd = 0;
    m_bEof = false;
    m_bError = false;
    if (!m_file.IsOpen()) {
        m_bError = true;
        return false;
    }
    return true;
}

bool CLineSource::Fill() {
    if (m_bEof || m_bError) {
        return false;
    }
    const std::size_t wanted = static_cast<std::size_t>(
        std::min<std::uint64_t>(m_szBuffer.size(), m_nTextEnd - m_nReadOffset));
    if (wanted == 0) {
        m_bEof = true;
        return false;
    }
    const std::int64_t count = m_file.ReadAt(m_szBuffer.data(), wanted, m_nReadOffset);
    if (count > 0) {
        m_nBufferStart = 0;
        m_nBufferEnd = static_cast<std::size_t>(count);
        m_nReadOffset += static_cast<std::uint64_t>(count);
        return true;
    }
    if (count == 0) {
        m_bEof = true;
    } else {
        m_bError = true;
    }
    return false;
}

bool CLineSource::IsUnchanged() const {
    CFileStatus status;
    return m_file.Status(status) && status.nSize == m_nSize &&
           status.nModifiedNs == m_nModifiedNs && m_nReadOffset == m_nTextEnd;
}

ELineResult CLineSource::ReadLine(std::string_view& line) {
    for (;;) {
        const ELineResult result = ReadAnyLine(line);
        if (result == ELineResult::End) {
            // What follows the text (a closing Ctrl-Z and its line ends) is read too.
            m_nPosition = m_nSize;
        }
        if (result != ELineResult::Line && result != ELineResult::TooLong) {
            return result;
        }
        ++m_nLine;
        // Some editors put a byte-order mark before the first line.
        if (m_nLine == 1 && line.substr(0, 3) == "\xEF\xBB\xBF") {
            line.remove_prefix(3);
        }
        // An empty line, as an editor may add at the end. Every record starts with its mark,
        // so only a line that starts blank needs a closer look.
        if (result == ELineResult::Line &&
            (line.empty() || ((line[0] == ' ' || line[0] == '\t') &&
                              line.find_first_not_of(" \t") == std::string_view::npos))) {
            continue;
        }
        return result;
    }
}

inline ELineResult CLineSource::ReadAnyLine(std::string_view& line) {
    // One byte more than the limit, so that a line of exactly the limit can still carry its CR.
    constexpr std::size_t kRoom = kMaxLineLength + 1;
    std::size_t length = 0;
    bool overflow = false;
    bool any = false;
    for (;;) {
        if (m_nBufferStart == m_nBufferEnd && !Fill()) {
            if (m_bError) {
                line = {};
                return ELineResult::Error;
            }
            if (!any) {
                line = {};
                // The copy is ours alone; should it still not be what was read, the image
                // must not pass as whole.
                if (!IsUnchanged()) {
                    m_bError = true;
                    return ELineResult::Error;
                }
                return ELineResult::End;
            }
            break;  // the last line has no LF
        }
        any = true;
        const char* begin = m_szBuffer.data() + m_nBufferStart;
        const std::size_t available = m_nBufferEnd - m_nBufferStart;
        const void* found = std::memchr(begin, '\n', available);
        const std::size_t take =
            found != nullptr ? static_cast<std::size_t>(static_cast<const char*>(found) - begin)
                             : available;
        // Past the limit the rest of the line is only skipped, never stored.
        const std::size_t keep = take <= kRoom - length ? take : kRoom - length;
        if (keep < take) {
            overflow = true;
        }
        std::memcpy(m_szLine.data() + length, begin, keep);
        length += keep;
        m_nBufferStart += take;
        m_nPosition += take;
        if (found != nullptr) {
            ++m_nBufferStart;
            ++m_nPosition;
            break;
        }
    }
    if (!overflow && length > 0 && m_szLine[length - 1] == '\r') {
        --length;
    }
    if (overflow || length > kMaxLineLength) {
        line = std::string_view(m_szLine.data(), kMaxLineLength);
        return ELineResult::TooLong;
    }
    line = std::string_view(m_szLine.data(), length);
    return ELineResult::Line;
}
