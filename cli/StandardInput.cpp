#include "cli/StandardInput.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <system_error>

#include "app/PlatformFile.h"
#include "cli/ToolPlatform.h"

namespace fs = std::filesystem;

CStandardInputCopy::~CStandardInputCopy() {
    if (!m_dir.empty()) {
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }
}

bool CStandardInputCopy::Take(std::string& error, const std::function<bool()>& fnStopped) {
    // Looked at before anything is opened: a file opened now would take a closed standard
    // input's number and be read in its place.
    if (const int cause = StandardInputError(); cause != 0) {
        error = std::strerror(cause);
        return false;
    }
    if (!TakeStandardInputAsBytes()) {
        error = "standard input cannot be read as bytes";
        return false;
    }
    return TakeFrom(stdin, error, fnStopped);
}

bool CStandardInputCopy::TakeFrom(std::FILE* in, std::string& error,
                                  const std::function<bool()>& fnStopped) {
    std::error_code ec;
    const fs::path base = fs::temp_directory_path(ec);
    if (ec) {
        error = "no folder for temporary files: " + ec.message();
        return false;
    }
    // A new folder of a name nobody can guess, made by us: a file planted in advance cannot be
    // taken for the image.
    std::random_device random;
    for (int attempt = 0; attempt < 16 && m_dir.empty(); ++attempt) {
        char name[48];
        std::snprintf(name, sizeof name, "corvanel-stdin-%08x%08x", random(), random());
        if (fs::create_directory(base / name, ec)) {
            m_dir = base / name;
        }
    }
    if (m_dir.empty()) {
        error = "cannot make a temporary folder in " + Utf8FromPath(base);
        return false;
    }
    fs::permissions(m_dir, fs::perms::owner_all, fs::perm_options::replace, ec);
    m_file = m_dir / "image";
    errno = 0;
    std::ofstream out(m_file, std::ios::binary);
    if (!out) {
        const int cause = errno;
        error = "cannot make " + Utf8FromPath(m_file) +
                (cause != 0 ? std::string(": ") + std::strerror(cause) : std::string());
        return false;
    }
    std::array<char, 64 * 1024> buffer{};
    int readError = 0;
    bool stopped = false;
    for (;;) {
        // Looked at between short waits: a request that came just before a wait began is
        // seen at the latest when it ends.
        if (fnStopped && fnStopped()) {
            stopped = true;
            break;
        }
        const std::int64_t count =
            ReadAvailable(in, buffer.data(), buffer.size(), std::chrono::milliseconds(50));
        if (count == kNoInputYet) {
            continue;
        }
        if (count < 0) {
            readError = errno != 0 ? errno : EIO;
            break;
        }
        if (count == 0) {
            break;
        }
        out.write(buffer.data(), static_cast<std::streamsize>(count));
    }
    out.close();
    if (stopped) {
        error = "stopped";
        return false;
    }
    if (readError != 0) {
        error = std::strerror(readError);
        return false;
    }
    if (out.fail()) {
        error = "the copy could not be written (a full disk?)";
        return false;
    }
    return true;
}
