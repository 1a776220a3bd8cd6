/*
 * Turns the text of a COM registry into entries and back, and words what is wrong with it.
 * LoadComRegistry reads the file, ParseComRegistry cuts the text into lines, and CRegistryParser
 * builds entries from them, collecting problems and doubtful numbers in one CComRegistryText.
 * Owner and identity lines are known by their place after a manual entry, so lines must be taken
 * in order. KnownNumbers and CFreeNumbers work on the parsed result and give out no doubtful
 * number. FormatComEntry writes the form that the parser reads.
 */
#include "serial/linux/ComRegistryTextLinux.h"

#include <algorithm>
#include <map>

#include "app/TextFile.h"
#include "serial/linux/ComRegistryMarksLinux.h"
#include "serial/linux/ComRegistryWordsLinux.h"

// Reading and writing the registry's line format (described in ComRegistryLinux.cpp).

namespace {

// The highest number a line may give: the largest of kRegistryComDigits digits.
constexpr int kMaxCom = 99999;

// These words must match the ones ReadEntry compares with, or a written entry does not read back.
const char* KindWord(EComKind kind) {
    switch (kind) {
        case EComKind::Usb:
            return "usb";
        case EComKind::UsbPath:
            return "usb-path";
        case EComKind::Kernel:
            return "kernel";
        case EComKind::Manual:
            return "manual";
    }
    return "?";
}

/// Reads one entry from its words; false with the reason when they do not form one.
bool ReadEntry(std::vector<std::string> words, CComEntry& entry, std::string& why) {
    entry = {};
    // words[0] exists, as Take passes on only lines that hold something besides blanks.
    entry.nCom = RegistryComNumber(words[0]);
    if (entry.nCom == 0) {
        why = "'" + words[0] + "' is not COM1 to COM" + std::to_string(kMaxCom);
        return false;
    }
    if (words.size() < 2) {
        why = "no kind after " + words[0];
        return false;
    }
    const std::string& kind = words[1];
    std::size_t count = 0;  // words before the optional description
    if (kind == "usb" || kind == "usb-path") {
        entry.key.eKind = kind == "usb" ? EComKind::Usb : EComKind::UsbPath;
        count = 6;
        // The size test comes first because it guards the indexes after it. IsUsbIdWord lowers the
        // ids in `words`, so ABCD and abcd give the same key text; the interface keeps its case.
        if (words.size() < count || !IsUsbIdWord(words[2]) || !IsUsbIdWord(words[3]) ||
            words[4].empty() || !IsInterfaceWord(words[5])) {
            why = "expected " + kind + " VID PID \"" + (kind == "usb" ? "SERIAL" : "PATH") +
                  "\" INTERFACE \"description\"";
            return false;
        }
        entry.key.strVendorId = words[2];
        entry.key.strProductId = words[3];
        entry.key.strId = words[4];
        entry.key.strInterface = words[5];
    } else if (kind == "kernel" || kind == "manual") {
        entry.key.eKind = kind == "kernel" ? EComKind::Kernel : EComKind::Manual;
        count = 3;
        // A kernel name holds no '/', while a manual path starts with one: ttyS0 fits only the
        // first kind, /dev/pts/3 only the second.
        const bool valid =
            words.size() >= count && !words[2].empty() &&
            (kind == "kernel" ? words[2].find('/') == std::string::npos : words[2][0] == '/');
        if (!valid) {
            why = kind == "kernel" ? "expected kernel \"NAME\" \"description\""
                                   : "expected manual \"/device/path\" \"description\"";
            return false;
        }
        entry.key.strId = words[2];
    } else {
        why = "unknown kind '" + kind + "'";
        return false;
    }
    // For usb, `count` is 6: six words are an entry without a description, seven have one, eight
    // are refused. A description with blanks but no quotes ends up here.
    if (words.size() > count + 1) {
        why = "more words than an entry has";
        return false;
    }
    if (words.size() == count + 1) {
        entry.strDescription = words[count];
    }
    return true;
}

/// Where a key was first seen.
struct CFirstSighting {
    std::size_t nLine = 0;
    int nCom = 0;
};

/// Reads a registry text line by line into a CComRegistryText.
class CRegistryParser {
  public:
    explicit CRegistryParser(CComRegistryText& parsed) : m_parsed(parsed) {}

    /// Takes line `lineNo`, which spans [begin, end) of the text, without its line end.
    void Take(const std::string& line, std::size_t lineNo, std::size_t begin, std::size_t end) {
        // The permission to be a mark line lasts for one line, so it is cleared before that line
        // is read; TakeMark or TakeEntry may set it again. With a blank line between an entry and
        // its owner line, the owner line is a mere comment.
        const EFollow follow = m_eFollow;
        m_eFollow = EFollow::Nothing;
        // A line that is no mark of the entry above goes on as an ordinary line, so another entry
        // may follow a manual one at once.
        if (follow != EFollow::Nothing && TakeMark(line, follow, lineNo, end)) {
            return;
        }
        const std::size_t first = line.find_first_not_of(" \t");
        if (first != std::string::npos && line[first] != '#') {
            TakeEntry(line, first, lineNo, {begin, end, {}});
        }
    }

  private:
    /// What the line just read lets the next one be, besides an entry or a comment.
    enum class EFollow { Nothing, Owner, Identity };

    /// True when `line` is a mark line of the entry above (read, or reported as broken).
    bool TakeMark(const std::string& line, EFollow follow, std::size_t lineNo, std::size_t end) {
        // There is a last line whenever `follow` is set, because TakeEntry sets the state only for
        // an entry it then appends. The reference stays good, as nothing is appended to `lines`
        // here.
        CComLine& above = m_parsed.lines.back();
        std::string why;
        EMarkRead read = EMarkRead::Other;
        if (follow == EFollow::Owner) {
            CComOwner owner;
            read = ReadOwnerLine(line, above.entry.nCom, owner, why);
            if (read == EMarkRead::Read) {
                above.entry.owner = std::move(owner);
                // Only an owner line that was read lets an identity follow; after a broken one, an
                // identity line counts as a comment.
                m_eFollow = EFollow::Identity;
            }
        } else {
            CComIdentity identity;
            read = ReadIdentityLine(line, above.entry.nCom, identity, why);
            if (read == EMarkRead::Read) {
                above.entry.identity = std::move(identity);
            }
        }
        // The entry stays in `lines` without the mark, but its doubtful number keeps it out of
        // Trusted and KnownNumbers.
        if (read == EMarkRead::Broken) {
            m_parsed.problems.push_back("line " + std::to_string(lineNo) + ": " + why);
            m_parsed.doubtful.insert(above.entry.nCom);
        } else if (read == EMarkRead::Read) {
            // The entry's span grows over its mark lines, so that cutting nBegin to nEnd takes
            // them along. An entry spanning 0 to 40 whose owner line ends at 90 gets nEnd 90.
            above.nEnd = end;
        }
        return read != EMarkRead::Other;
    }

    // Adds the entry on `line`, or a problem when it cannot be read. An entry that repeats a
    // number or a key is still added, and it is the doubt about its number that keeps it from
    // being used.
    void TakeEntry(const std::string& line, std::size_t first, std::size_t lineNo,
                   CComLine entryLine) {
        std::vector<std::string> words;
        std::string why;
        if (!SplitRegistryWords(line, words, why) || !ReadEntry(words, entryLine.entry, why)) {
            m_parsed.problems.push_back("line " + std::to_string(lineNo) + ": " + why);
            // A damaged line still claims its number, if it names one: that number is in doubt.
            const std::size_t wordEnd = line.find_first_of(" \t", first);
            // Taken from the raw line, since a failed split can leave `words` without its first
            // word. "COM7 usbb" thus puts 7 in doubt, so CFreeNumbers does not give it to another
            // port.
            const int n = RegistryComNumber(line.substr(
                first, wordEnd == std::string::npos ? std::string::npos : wordEnd - first));
            if (n != 0) {
                m_parsed.doubtful.insert(n);
            }
            return;
        }
        const int n = entryLine.entry.nCom;
        if (auto [it, fresh] = m_lineOfNumber.emplace(n, lineNo); !fresh) {
            m_parsed.problems.push_back("lines " + std::to_string(it->second) + " and " +
                                        std::to_string(lineNo) + " both give COM" +
                                        std::to_string(n));
            m_parsed.doubtful.insert(n);
        }
        // One port under two numbers puts both in doubt, as nothing here tells which is right:
        // COM3 and COM5 with the same key are both withheld.
        if (auto [it, fresh] = m_firstOfKey.emplace(entryLine.entry.key, CFirstSighting{lineNo, n});
            !fresh) {
            // Every later line of the key is caught here; the first one with the second.
            m_parsed.problems.push_back("lines " + std::to_string(it->second.nLine) + " and " +
                                        std::to_string(lineNo) + " name the same port");
            m_parsed.doubtful.insert(n);
            m_parsed.doubtful.insert(it->second.nCom);
        }
        // After the other kinds of entry a mark line is not looked for and reads as a comment.
        if (entryLine.entry.key.eKind == EComKind::Manual) {
            m_eFollow = EFollow::Owner;
        }
        m_parsed.lines.push_back(std::move(entryLine));
    }

    // Owned by the caller, and must outlive the parser.
    CComRegistryText& m_parsed;
    // The line where each number was first read; lines that failed to read are not entered.
    std::map<int, std::size_t> m_lineOfNumber;
    std::map<CComKey, CFirstSighting> m_firstOfKey;
    EFollow m_eFollow = EFollow::Nothing;
};

}  // namespace

// Doubt is held by number, not by line, so all entries of a repeated number drop out, the first
// included.
std::vector<CComEntry> CComRegistryText::Trusted() const {
    std::vector<CComEntry> entries;
    for (const CComLine& line : lines) {
        if (doubtful.count(line.entry.nCom) == 0) {
            entries.push_back(line.entry);
        }
    }
    return entries;
}

// Starts afresh at each call, so two calls on an unchanged registry give the same number. To hand
// out several numbers, keep one CFreeNumbers.
int CComRegistryText::LowestFree() const {
    return CFreeNumbers(*this).Next();
}

CFreeNumbers::CFreeNumbers(const CComRegistryText& parsed) {
    // Doubtful numbers count as used too, because a damaged line is missing from `lines` and its
    // number would otherwise look free.
    m_used.assign(parsed.doubtful.begin(), parsed.doubtful.end());
    for (const CComLine& line : parsed.lines) {
        m_used.push_back(line.entry.nCom);
    }
    std::sort(m_used.begin(), m_used.end());
    m_used.erase(std::unique(m_used.begin(), m_used.end()), m_used.end());
}

// With 1, 2 and 4 used, the first call steps past 1 and 2 and returns 3; the second meets 4, steps
// past it and returns 5. Both positions are kept between calls.
int CFreeNumbers::Next() {
    // Numbers only grow, so one walk along the sorted used numbers serves every call.
    while (m_nAt < m_used.size() && m_used[m_nAt] <= m_nNext) {
        if (m_used[m_nAt] == m_nNext) {
            ++m_nNext;
        }
        ++m_nAt;
    }
    return m_nNext++;
}

std::vector<int> KnownNumbers(const CComRegistryText& parsed, const std::vector<CComKey>& keys) {
    std::map<CComKey, int> numberOf;
    for (const CComLine& line : parsed.lines) {
        if (parsed.doubtful.count(line.entry.nCom) == 0) {
            // A key occurs once at most among these entries, since the parser puts every number of
            // a repeated key in doubt; emplace has no choice to make.
            numberOf.emplace(line.entry.key, line.entry.nCom);
        }
    }
    // 0 can stand for "not known", as ReadEntry refuses an entry with number 0.
    std::vector<int> numbers(keys.size(), 0);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (const auto it = numberOf.find(keys[i]); it != numberOf.end()) {
            numbers[i] = it->second;
        }
    }
    return numbers;
}

CComRegistryText ParseComRegistry(std::string text) {
    CComRegistryText parsed;
    // The text is moved in before it is cut, so that nBegin and nEnd are positions in strText
    // itself.
    parsed.strText = std::move(text);
    const std::string& all = parsed.strText;
    CRegistryParser parser(parsed);
    std::size_t begin = 0;
    for (std::size_t lineNo = 1; begin < all.size(); ++lineNo) {
        const std::size_t lf = all.find('\n', begin);
        // The line end belongs to the span but not to `line`: "ab\ncd" gives the spans 0 to 3 and
        // 3 to 5. A last line without a line end stops at the end of the text.
        const std::size_t end = lf == std::string::npos ? all.size() : lf + 1;
        std::string line = all.substr(begin, (lf == std::string::npos ? all.size() : lf) - begin);
        // Drops the rest of a CRLF line end from the words only; the span still covers it.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        parser.Take(line, lineNo, begin, end);
        begin = end;
    }
    return parsed;
}

std::string FormatComEntry(const CComEntry& entry) {
    const CComKey& key = entry.key;
    std::string line = "COM" + std::to_string(entry.nCom) + " " + KindWord(key.eKind) + " ";
    if (key.eKind == EComKind::Usb || key.eKind == EComKind::UsbPath) {
        // The ids and the interface go out without quotes, so they must already have the form
        // ReadEntry accepts.
        line += key.strVendorId + " " + key.strProductId + " " + QuoteRegistryWord(key.strId) +
                " " + key.strInterface;
    } else {
        line += QuoteRegistryWord(key.strId);
    }
    // Written even when empty, as a pair of quotes that reads back as an empty description.
    line += " " + QuoteRegistryWord(entry.strDescription);
    // The identity follows the owner: a reader that does not know it takes it for a comment
    // there, where right after the entry it would take it for a broken owner line.
    if (entry.owner) {
        line += "\n" + FormatOwnerLine(entry.nCom, *entry.owner);
        // An identity without an owner is left out, since the parser looks for one only after an
        // owner line.
        if (entry.identity) {
            line += "\n" + FormatIdentityLine(entry.nCom, *entry.identity);
        }
    }
    return line;
}

std::string ComRegistryHeader() {
    return "# COM numbers of serial ports, kept by CorvanelGUI, corvanel and corvanel-sim.\n"
           "# One port per line; a number, once given, stays with its port.\n"
           "#   COMn usb VID PID \"SERIAL\" INTERFACE \"description\"\n"
           "#   COMn usb-path VID PID \"USB-PORT-PATH\" INTERFACE \"description\"\n"
           "#   COMn kernel \"NAME\" \"description\"\n"
           "#   COMn manual \"/device/path\" \"description\"\n"
           "# A program's manual entry is followed by the program it belongs to; the entry\n"
           "# stands only while that program runs and its path names the same device:\n"
           "#   #@ COMn owner PID START \"BOOT-ID\" [\"/dev/...\" MAJOR:MINOR]\n"
           "# and may give its port a USB identity and a place, on the next line:\n"
           "#   #@ COMn usb VID PID \"SERIAL\" INTERFACE \"LOCATION\"\n";
}

CComRegistryText LoadComRegistry(const std::filesystem::path& file) {
    CResult<std::string> text = ReadSmallTextFile(file);
    if (!text) {
        CComRegistryText parsed;
        // A missing file adds no problem, so the registry is not damaged and its lowest free
        // number is 1. Any other failure marks it damaged, which keeps a file that exists from
        // being taken for an empty one.
        if (text.Cause() != ECause::NotFound) {
            parsed.problems.push_back(text.Text());
            parsed.bUnreadable = true;
        }
        return parsed;
    }
    return ParseComRegistry(std::move(text).Value());
}

std::string ComRegistryDamage(const std::filesystem::path& file, const CComRegistryText& parsed) {
    if (parsed.bUnreadable) {
        // front() needs at least one problem; LoadComRegistry adds one whenever it sets
        // bUnreadable.
        return "COM registry unreadable (" + parsed.problems.front() +
               "); no new COM numbers are given until it can be read";
    }
    std::string text = "COM registry " + file.string() + " is damaged (";
    for (std::size_t i = 0; i < parsed.problems.size(); ++i) {
        text += (i > 0 ? "; " : "") + parsed.problems[i];
    }
    return text + "); it is left as it is and gives no new COM numbers until it is mended";
}

// Meant for a registry already found damaged: it gives a failure without asking IsDamaged.
CStatus DamagedRegistry(const std::filesystem::path& file, const CComRegistryText& parsed) {
    return {parsed.bUnreadable ? ECause::Io : ECause::BadFormat, ComRegistryDamage(file, parsed)};
}
