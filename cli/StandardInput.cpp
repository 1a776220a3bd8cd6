#include "cli/StandardInput.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <system_error>

namespace fs = std::filesystem;

CStandardInputCopy::~CStandardInputCopy() {
    if (!m_dir.empty()) {
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }
}

bool CStandardInputCopy::Take(std::string& error) {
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
        error = "cannot make a temporary folder in " + base.string();
        return false;
    }
    fs::permissions(m_dir, fs::perms::owner_all, fs::perm_options::replace, ec);
    m_file = m_dir / "image";
    std::FILE* out = std::fopen(m_file.string().c_str(), "wb");
    if (out == nullptr) {
        error = "cannot make " + m_file.string() + ": " + std::strerror(errno);
        return false;
    }
    std::array<char, 64 * 1024> buffer{};
    std::size_t count = 0;
    bool written = true;
    while ((count = std::fread(buffer.data(), 1, buffer.size(), stdin)) > 0) {
        written = written && std::fwrite(buffer.data(), 1, count, out) == count;
    }
    const bool read = std::ferror(stdin) == 0;
    written = std::fclose(out) == 0 && written;
    if (!read || !written) {
        error = !read ? "standard input could not be read"
                      : "the copy of standard input could not "
                        "be written (a full disk?)";
        return false;
    }
    return true;
}
