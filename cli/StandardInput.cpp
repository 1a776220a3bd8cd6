#include "cli/StandardInput.h"

#include <array>
#include <cerrno>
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

bool CStandardInputCopy::Take(std::string& error) {
    if (!TakeStandardInputAsBytes()) {
        error = "standard input cannot be read as bytes";
        return false;
    }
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
    std::size_t count = 0;
    while ((count = std::fread(buffer.data(), 1, buffer.size(), stdin)) > 0) {
        out.write(buffer.data(), static_cast<std::streamsize>(count));
    }
    const bool read = std::ferror(stdin) == 0;
    out.close();
    const bool written = !out.fail();
    if (!read || !written) {
        error = !read ? "standard input could not be read"
                      : "the copy of standard input could not "
                        "be written (a full disk?)";
        return false;
    }
    return true;
}
