#pragma once

#include <filesystem>
#include <ostream>
#include <vector>

namespace corvanel::test {

/// What may stand where a small text file is read, and how ReadSmallTextFile must take it.
struct CTextFileCase {
    const char* name;
    /// Makes the thing in the fresh folder `dir`; gives the path to read.
    std::filesystem::path (*make)(const std::filesystem::path& dir);
    bool bRead;
    bool bMissing;
    const char* pszReason;  ///< part of the error text when not read
};

/// Test names, not paths, in failure messages.
inline void PrintTo(const CTextFileCase& c, std::ostream* out) {
    *out << c.name;
}

/// The cases only this platform has (FIFOs and links; pipes and device names).
std::vector<CTextFileCase> PlatformTextFileCases();

}  // namespace corvanel::test
