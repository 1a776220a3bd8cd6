#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace corvanel::test {

/// tests/data of the source tree.
std::filesystem::path DataDir();

/// Folder of the built programs (corvanel, corvanel-sim).
std::filesystem::path BinDir();

/// A fresh empty folder, removed with everything in it when the object goes.
class CTempDir {
  public:
    CTempDir();
    ~CTempDir();
    CTempDir(const CTempDir&) = delete;
    CTempDir& operator=(const CTempDir&) = delete;
    const std::filesystem::path& Path() const { return m_path; }
    /// Writes `content` to a file `name` in the folder and returns its path.
    std::filesystem::path Write(const std::string& name, const std::string& content) const;

  private:
    std::filesystem::path m_path;
};

/// Bytes as uppercase two-digit hex separated by single spaces: "0F 09 FF".
std::string HexBytes(const std::uint8_t* data, std::size_t length);
std::string HexBytes(const std::vector<std::uint8_t>& bytes);

/// Parses "0F 09 FF" (blanks optional) back into bytes.
std::vector<std::uint8_t> ParseHexBytes(const std::string& text);

/// Runs the program `args[0]` (a path) with the rest as its arguments, no shell, and waits for
/// it; its exit status, or -1 when it did not run or did not exit.
int RunProgram(const std::vector<std::string>& args);

/// Whole file as a string (binary).
std::string ReadFile(const std::filesystem::path& path);

/// What may stand where a small text file (settings, registry) is expected, and must be refused
/// at once without blocking or reading it whole: a FIFO, a link to /dev/zero, and a regular file
/// one byte past `limit` that begins with the good text `goodStart` and goes on with `filler`.
struct CUnusableFileKind {
    std::string strName;
    std::function<void(const std::filesystem::path&)> fnMake;
};
std::vector<CUnusableFileKind> UnusableFileKinds(const std::string& goodStart, char filler,
                                                 std::size_t limit);
void PrintTo(const CUnusableFileKind& kind, std::ostream* out);

}  // namespace corvanel::test
