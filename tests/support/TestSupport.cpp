#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace corvanel::test {

namespace {
std::filesystem::path FromEnv(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    // Absolute, drive included on Windows: a program started in another folder (on another
    // drive under wine) finds the same files.
    return std::filesystem::absolute(value != nullptr ? std::filesystem::path(value)
                                                      : std::filesystem::path(fallback));
}
}  // namespace

std::filesystem::path DataDir() {
    return FromEnv("CORVANEL_TEST_DATA", CORVANEL_TEST_DATA_DEFAULT);
}

std::filesystem::path BinDir() {
    return FromEnv("CORVANEL_BIN_DIR", CORVANEL_BIN_DIR_DEFAULT);
}

CTempDir::CTempDir() {
    // A fresh folder of a name nobody else picks: creating it fails when it exists.
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    std::random_device random;
    for (int attempt = 0; attempt < 100 && m_path.empty(); ++attempt) {
        char name[48];
        std::snprintf(name, sizeof name, "corvanel-test-%08x%08x", random(), random());
        std::error_code ec;
        if (std::filesystem::create_directory(base / name, ec)) {
            m_path = base / name;
        }
    }
    if (m_path.empty()) {
        throw std::runtime_error("no temporary folder could be made");
    }
}

CTempDir::~CTempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::filesystem::path CTempDir::Write(const std::string& name, const std::string& content) const {
    const std::filesystem::path path = m_path / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << content;
    return path;
}

std::string HexBytes(const std::uint8_t* data, std::size_t length) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(length * 3);
    for (std::size_t i = 0; i < length; ++i) {
        if (i > 0) {
            text.push_back(' ');
        }
        text.push_back(kDigits[data[i] >> 4]);
        text.push_back(kDigits[data[i] & 0x0F]);
    }
    return text;
}

std::string HexBytes(const std::vector<std::uint8_t>& bytes) {
    return HexBytes(bytes.data(), bytes.size());
}

std::vector<std::uint8_t> ParseHexBytes(const std::string& text) {
    std::vector<std::uint8_t> bytes;
    std::istringstream in(text);
    std::string token;
    while (in >> token) {
        for (std::size_t i = 0; i < token.size(); i += 2) {
            bytes.push_back(static_cast<std::uint8_t>(std::stoul(token.substr(i, 2), nullptr, 16)));
        }
    }
    return bytes;
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void PrintTo(const CUnusableFileKind& kind, std::ostream* out) {
    *out << kind.strName;
}

}  // namespace corvanel::test
