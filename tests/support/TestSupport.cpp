#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace corvanel::test {

namespace {
std::filesystem::path FromEnv(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::filesystem::path(value) : std::filesystem::path(fallback);
}
}  // namespace

std::filesystem::path DataDir() {
    return FromEnv("CORVANEL_TEST_DATA", CORVANEL_TEST_DATA_DEFAULT);
}

std::filesystem::path BinDir() {
    return FromEnv("CORVANEL_BIN_DIR", CORVANEL_BIN_DIR_DEFAULT);
}

CTempDir::CTempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "corvanel-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    m_path = pattern;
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

int RunProgram(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::vector<CUnusableFileKind> UnusableFileKinds(const std::string& goodStart, char filler,
                                                 std::size_t limit) {
    namespace fs = std::filesystem;
    return {
        {"Fifo", [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
        {"LinkToDevZero", [](const fs::path& file) { fs::create_symlink("/dev/zero", file); }},
        {"Huge",
         [goodStart, filler, limit](const fs::path& file) {
             std::string text = goodStart;
             text.resize(limit + 1, filler);
             std::ofstream(file, std::ios::binary) << text;
         }},
    };
}

void PrintTo(const CUnusableFileKind& kind, std::ostream* out) {
    *out << kind.strName;
}

}  // namespace corvanel::test
