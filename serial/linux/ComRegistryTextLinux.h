#pragma once

#include <cstddef>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "app/Result.h"
#include "serial/linux/ComRegistryLinux.h"

/// An entry line of a registry file (with its owner line, if any) and where it stands in the
/// text.
struct CComLine {
    std::size_t nBegin = 0;  ///< first byte of the line
    std::size_t nEnd = 0;    ///< one past its line end (or its owner line's)
    CComEntry entry;
};

/// A registry file's text taken apart. Lines are never re-formatted: changes append or cut
/// whole lines, so comments and hand edits survive.
struct CComRegistryText {
    std::string strText;
    std::vector<CComLine> lines;        ///< every entry line that could be read
    std::set<int> doubtful;             ///< numbers that appear on a damaged line or twice
    std::vector<std::string> problems;  ///< what is wrong, one text per problem
    bool bUnreadable = false;           ///< the file exists but could not be read

    bool IsDamaged() const { return !problems.empty(); }
    /// The entries whose number is not in doubt.
    std::vector<CComEntry> Trusted() const;
    /// The lowest number (from 1) no line uses.
    int LowestFree() const;
};

/// Hands out the numbers (from 1) that no line of a registry uses, lowest first.
class CFreeNumbers {
  public:
    explicit CFreeNumbers(const CComRegistryText& parsed);
    /// The next free number; it counts as used from then on.
    int Next();

  private:
    std::vector<int> m_used;  // sorted, without repeats
    std::size_t m_nAt = 0;    // first entry of m_used not below m_nNext
    int m_nNext = 1;
};

/// The number of each key among the trusted entries of `parsed`, index for index; 0 for a
/// key it lacks.
std::vector<int> KnownNumbers(const CComRegistryText& parsed, const std::vector<CComKey>& keys);

/// Takes `text` apart; problems name the line numbers.
CComRegistryText ParseComRegistry(std::string text);

/// The line for `entry`, followed by its owner line when it has an owner; without the last
/// line end.
std::string FormatComEntry(const CComEntry& entry);

/// The comment block a new registry file starts with.
std::string ComRegistryHeader();

/// Reads and parses the registry file `file`; a missing file is an empty registry, an
/// unreadable one is damaged.
CComRegistryText LoadComRegistry(const std::filesystem::path& file);

/// What is wrong with the damaged registry `parsed` read from `file`, for people.
std::string ComRegistryDamage(const std::filesystem::path& file, const CComRegistryText& parsed);

/// The failure a damaged registry gives: BadFormat, or Io when it could not be read at all.
CStatus DamagedRegistry(const std::filesystem::path& file, const CComRegistryText& parsed);
