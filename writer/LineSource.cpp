#include "writer/LineSource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "app/Sha256.h"
#include "writer/ImageSnapshot.h"

CLineSource::~CLineSource() {
    Close();
}

namespace {

// Every pass reads the file from its start, so it must be a file that can be rewound; a pipe
// or a device would also give a size that means nothing for progress.
bool RefuseIfNotRegular(const struct stat& status) {
    if (S_ISREG(status.st_mode)) {
        return false;
    }
    errno = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
    return true;
}

}  // namespace

bool CLineSource::Open(const std::string& path) {
    Close();
    struct stat status {};
    // Opening a device can act on it (a serial line raises DTR): what is plainly no regular
    // file is refused before it is opened.
    if (::stat(path.c_str(), &status) == 0 && RefuseIfNotRegular(status)) {
        return false;
    }
    // Not blocking: a FIFO put in the file's place after that look would wait in open() for
    // a writer, with the port already held and no way to stop.
    const int handle = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (handle < 0) {
        return false;
    }
    bool usable = ::fstat(handle, &status) == 0 && !RefuseIfNotRegular(status);
    if (usable) {
        const int flags = ::fcntl(handle, F_GETFL);
        usable = flags >= 0 && ::fcntl(handle, F_SETFL, flags & ~O_NONBLOCK) == 0;
    }
    // Every pass reads a private copy taken now, so the bytes sent are the bytes checked
    // whatever happens to the file during the write.
    const int snapshot = usable ? TakeFileSnapshot(handle) : -1;
    int error = errno;
    ::close(handle);
    if (snapshot >= 0 && ::fstat(snapshot, &status) != 0) {
        error = errno;
        ::close(snapshot);
    } else if (snapshot >= 0) {
        m_hFile = snapshot;
    }
    if (m_hFile < 0) {
        errno = error;
        return false;
    }
    m_nSize = static_cast<std::uint64_t>(status.st_size);
    m_nModifiedSec = status.st_mtim.tv_sec;
    m_nModifiedNsec = status.st_mtim.tv_nsec;
    if (!FindTextEnd()) {
        error = errno;
        Close();
        errno = error;
        return false;
    }
    return Rewind();
}

void CLineSource::Close() {
    if (m_hFile >= 0) {
        ::close(m_hFile);
        m_hFile = -1;
    }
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
    if (m_hFile < 0) {
        return {};
    }
    CSha256 hash;
    std::array<char, kBufferSize> buffer{};
    off_t at = 0;
    for (;;) {
        const ssize_t count = ::pread(m_hFile, buffer.data(), buffer.size(), at);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            return {};
        }
        if (count == 0) {
            break;
        }
        hash.Update(buffer.data(), static_cast<std::size_t>(count));
        at += count;
    }
    return static_cast<std::uint64_t>(at) == m_nSize ? CSha256::Hex(hash.Finish()) : std::string();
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
            const ssize_t count =
                ::pread(m_hFile, chunk.data() + got, length - got, static_cast<off_t>(from + got));
            if (count < 0 && errno == EINTR) {
                continue;
            }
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
    if (m_hFile < 0 || ::lseek(m_hFile, 0, SEEK_SET) != 0) {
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
    for (;;) {
        const ssize_t count = ::read(m_hFile, m_szBuffer.data(), wanted);
        if (count > 0) {
            m_nBufferStart = 0;
            m_nBufferEnd = static_cast<std::size_t>(count);
            m_nReadOffset += static_cast<std::uint64_t>(count);
            return true;
        }
        if (count == 0) {
            m_bEof = true;
            return false;
        }
        if (errno != EINTR) {
            m_bError = true;
            return false;
        }
    }
}

bool CLineSource::IsUnchanged() const {
    struct stat status {};
    return ::fstat(m_hFile, &status) == 0 &&
           static_cast<std::uint64_t>(status.st_size) == m_nSize &&
           status.st_mtim.tv_sec == m_nModifiedSec && status.st_mtim.tv_nsec == m_nModifiedNsec &&
           m_nReadOffset == m_nTextEnd;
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
