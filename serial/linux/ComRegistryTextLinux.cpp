#include "serial/linux/ComRegistryTextLinux.h"

#include "app/AsciiText.h"
#include "app/CommonProc.h"
#include "serial/ComName.h"

#include <algorithm>
#include <cstdlib>
#include <map>

// Reading and writing the registry's line format (described in ComRegistryLinux.cpp).

namespace {

// The highest number a line may give: the largest of kRegistryComDigits digits.
constexpr int kMaxCom = 99999;

// A manual entry's owner stands on the line right after it, as a comment to readers that do
// not know owners (they keep it, and still read the entry):
//   #@ COM7 owner PID START "BOOT-ID" ["/dev/pts/3" MAJOR:MINOR]
constexpr const char* kOwnerMark = "#@";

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

/// Splits a line into blank-separated words; a word in double quotes may hold blanks and the
/// escapes \\ \" \xHH. False with the reason on a broken quote or escape.
bool SplitWords(const std::string& line, std::vector<std::string>& words, std::string& why) {
    words.clear();
    std::size_t i = 0;
    while (true) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) {
            ++i;
        }
        if (i >= line.size()) {
            return true;
        }
        std::string word;
        if (line[i] != '"') {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
                if (line[i] == '"' || line[i] == '\\') {
                    why = "a quote or backslash inside an unquoted word";
                    return false;
                }
                word.push_back(line[i++]);
            }
            words.push_back(word);
            continue;
        }
        ++i;
        bool closed = false;
        while (i < line.size()) {
            const char c = line[i++];
            if (c == '"') {
                closed = true;
                break;
            }
            if (c != '\\') {
                word.push_back(c);
                continue;
            }
            if (i < line.size() && (line[i] == '\\' || line[i] == '"')) {
                word.push_back(line[i++]);
            } else if (i + 2 < line.size() && line[i] == 'x' &&
                       CCommonProc::HexDigitValue(line[i + 1]) >= 0 &&
                       CCommonProc::HexDigitValue(line[i + 2]) >= 0) {
                word.push_back(static_cast<char>(CCommonProc::HexDigitValue(line[i + 1]) * 16 +
                                                 CCommonProc::HexDigitValue(line[i + 2])));
                i += 3;
            } else {
                why = "an unknown escape in a quoted word";
                return false;
            }
        }
        if (!closed) {
            why = "a quoted word without its closing quote";
            return false;
        }
        if (i < line.size() && line[i] != ' ' && line[i] != '\t') {
            why = "no blank after a quoted word";
            return false;
        }
        words.push_back(word);
    }
}

std::string Quote(const std::string& text) {
    static const char kDigits[] = "0123456789abcdef";
    std::string quoted = "\"";
    for (char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            quoted.push_back('\\');
            quoted.push_back(c);
        } else if (byte < 0x20 || byte == 0x7F) {
            quoted += "\\x";
            quoted.push_back(kDigits[byte >> 4]);
            quoted.push_back(kDigits[byte & 0x0F]);
        } else {
            quoted.push_back(c);
        }
    }
    quoted.push_back('"');
    return quoted;
}

/// "COM12" in any case: 12; 0 when the word is not a COM name in range.
int ComNumber(const std::string& word) {
    const int n = ParseComName(word, kRegistryComDigits);
    return n > 0 ? n : 0;
}

bool IsHexId(std::string& word) {
    if (word.size() != 4) {
        return false;
    }
    for (char& c : word) {
        if (CCommonProc::HexDigitValue(c) < 0) {
            return false;
        }
        c = LowerAscii(c);
    }
    return true;
}

/// "00" or "00.1": interface number in hex, optionally a port within it.
bool IsInterface(const std::string& word) {
    const std::size_t dot = word.find('.');
    const std::string number = word.substr(0, dot);
    if (number.empty() || number.size() > 2) {
        return false;
    }
    for (char c : number) {
        if (CCommonProc::HexDigitValue(c) < 0) {
            return false;
        }
    }
    if (dot == std::string::npos) {
        return true;
    }
    const std::string port = word.substr(dot + 1);
    if (port.empty() || port.size() > 3) {
        return false;
    }
    for (char c : port) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

/// Reads one entry from its words; false with the reason when they do not form one.
bool ReadEntry(std::vector<std::string> words, CComEntry& entry, std::string& why) {
    entry = {};
    entry.nCom = ComNumber(words[0]);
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
        if (words.size() < count || !IsHexId(words[2]) || !IsHexId(words[3]) || words[4].empty() ||
            !IsInterface(words[5])) {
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
    if (words.size() > count + 1) {
        why = "more words than an entry has";
        return false;
    }
    if (words.size() == count + 1) {
        entry.strDescription = words[count];
    }
    return true;
}

/// Decimal digits only, at most `maxDigits` of them.
bool IsDecimal(const std::string& word, std::size_t maxDigits) {
    return !word.empty() && word.size() <= maxDigits &&
           word.find_first_not_of("0123456789") == std::string::npos;
}

/// The number an owner line names first ("#@ COM7 ..." gives 7); 0 when it names none.
int OwnerLineNumber(const std::string& line) {
    const std::size_t first = line.find_first_not_of(" \t", 2);
    if (first == std::string::npos) {
        return 0;
    }
    const std::size_t end = line.find_first_of(" \t", first);
    return ComNumber(line.substr(first, end == std::string::npos ? end : end - first));
}

/// Reads the words of an owner line (after the mark). False with the reason when they do not
/// form one.
bool ReadOwner(const std::vector<std::string>& words, CComOwner& owner, std::string& why) {
    owner = {};
    why = "expected #@ COMn owner PID START \"BOOT-ID\" [\"/device/path\" MAJOR:MINOR]";
    if ((words.size() != 5 && words.size() != 7) || words[1] != "owner" ||
        !IsDecimal(words[2], 9) || !IsDecimal(words[3], 19) || words[4].empty()) {
        return false;
    }
    owner.process.nPid = std::atoi(words[2].c_str());
    owner.process.nStartTime = std::strtoull(words[3].c_str(), nullptr, 10);
    owner.process.strBootId = words[4];
    if (owner.process.nPid <= 0) {
        return false;
    }
    if (words.size() == 7) {
        const std::size_t colon = words[6].find(':');
        if (words[5].empty() || words[5][0] != '/' || colon == std::string::npos ||
            !IsDecimal(words[6].substr(0, colon), 9) || !IsDecimal(words[6].substr(colon + 1), 9)) {
            return false;
        }
        owner.device.strTarget = words[5];
        owner.device.nMajor = static_cast<unsigned>(std::atol(words[6].substr(0, colon).c_str()));
        owner.device.nMinor = static_cast<unsigned>(std::atol(words[6].substr(colon + 1).c_str()));
    }
    return true;
}

std::string FormatOwner(int nCom, const CComOwner& owner) {
    std::string line = std::string(kOwnerMark) + " COM" + std::to_string(nCom) + " owner " +
                       std::to_string(owner.process.nPid) + " " +
                       std::to_string(owner.process.nStartTime) + " " +
                       Quote(owner.process.strBootId);
    if (!owner.device.strTarget.empty()) {
        line += " " + Quote(owner.device.strTarget) + " " + std::to_string(owner.device.nMajor) +
                ":" + std::to_string(owner.device.nMinor);
    }
    return line;
}

/// Where a key was first seen.
struct CFirstSighting {
    std::size_t nLine = 0;
    int nCom = 0;
};

}  // namespace

std::vector<CComEntry> CComRegistryText::Trusted() const {
    std::vector<CComEntry> entries;
    for (const CComLine& line : lines) {
        if (doubtful.count(line.entry.nCom) == 0) {
            entries.push_back(line.entry);
        }
    }
    return entries;
}

int CComRegistryText::LowestFree() const {
    return CFreeNumbers(*this).Next();
}

CFreeNumbers::CFreeNumbers(const CComRegistryText& parsed) {
    m_used.assign(parsed.doubtful.begin(), parsed.doubtful.end());
    for (const CComLine& line : parsed.lines) {
        m_used.push_back(line.entry.nCom);
    }
    std::sort(m_used.begin(), m_used.end());
    m_used.erase(std::unique(m_used.begin(), m_used.end()), m_used.end());
}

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
            numberOf.emplace(line.entry.key, line.entry.nCom);
        }
    }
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
    parsed.strText = std::move(text);
    const std::string& all = parsed.strText;
    std::map<int, std::size_t> lineOfNumber;
    std::map<CComKey, CFirstSighting> firstOfKey;
    // True when the line just read was a manual entry: the next may be its owner line.
    bool ownable = false;
    std::size_t begin = 0;
    for (std::size_t lineNo = 1; begin < all.size(); ++lineNo) {
        const std::size_t lf = all.find('\n', begin);
        const std::size_t end = lf == std::string::npos ? all.size() : lf + 1;
        std::string line = all.substr(begin, (lf == std::string::npos ? all.size() : lf) - begin);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        const std::size_t first = line.find_first_not_of(" \t");
        const std::size_t lineBegin = begin;
        begin = end;
        const bool owned = ownable;
        ownable = false;
        if (line.compare(0, 2, kOwnerMark) == 0) {
            if (!owned || OwnerLineNumber(line) != parsed.lines.back().entry.nCom) {
                continue;  // not the owner of the entry above: a comment like any other
            }
            CComLine& entry = parsed.lines.back();
            std::vector<std::string> words;
            std::string why;
            CComOwner owner;
            if (!SplitWords(line.substr(2), words, why) || !ReadOwner(words, owner, why)) {
                parsed.problems.push_back("line " + std::to_string(lineNo) + ": " + why);
                parsed.doubtful.insert(entry.entry.nCom);
                continue;
            }
            entry.entry.owner = std::move(owner);
            entry.nEnd = end;
            continue;
        }
        if (first == std::string::npos || line[first] == '#') {
            continue;
        }
        std::vector<std::string> words;
        std::string why;
        CComLine entryLine{lineBegin, end, {}};
        if (!SplitWords(line, words, why) || !ReadEntry(words, entryLine.entry, why)) {
            parsed.problems.push_back("line " + std::to_string(lineNo) + ": " + why);
            // A damaged line still claims its number, if it names one: that number is in doubt.
            const std::size_t wordEnd = line.find_first_of(" \t", first);
            const int n = ComNumber(line.substr(
                first, wordEnd == std::string::npos ? std::string::npos : wordEnd - first));
            if (n != 0) {
                parsed.doubtful.insert(n);
            }
            continue;
        }
        const int n = entryLine.entry.nCom;
        if (auto [it, fresh] = lineOfNumber.emplace(n, lineNo); !fresh) {
            parsed.problems.push_back("lines " + std::to_string(it->second) + " and " +
                                      std::to_string(lineNo) + " both give COM" +
                                      std::to_string(n));
            parsed.doubtful.insert(n);
        }
        if (auto [it, fresh] = firstOfKey.emplace(entryLine.entry.key, CFirstSighting{lineNo, n});
            !fresh) {
            // Every later line of the key is caught here; the first one with the second.
            parsed.problems.push_back("lines " + std::to_string(it->second.nLine) + " and " +
                                      std::to_string(lineNo) + " name the same port");
            parsed.doubtful.insert(n);
            parsed.doubtful.insert(it->second.nCom);
        }
        ownable = entryLine.entry.key.eKind == EComKind::Manual;
        parsed.lines.push_back(std::move(entryLine));
    }
    return parsed;
}

std::string FormatComEntry(const CComEntry& entry) {
    const CComKey& key = entry.key;
    std::string line = "COM" + std::to_string(entry.nCom) + " " + KindWord(key.eKind) + " ";
    if (key.eKind == EComKind::Usb || key.eKind == EComKind::UsbPath) {
        line += key.strVendorId + " " + key.strProductId + " " + Quote(key.strId) + " " +
                key.strInterface;
    } else {
        line += Quote(key.strId);
    }
    line += " " + Quote(entry.strDescription);
    if (entry.owner) {
        line += "\n" + FormatOwner(entry.nCom, *entry.owner);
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
           "#   #@ COMn owner PID START \"BOOT-ID\" [\"/dev/...\" MAJOR:MINOR]\n";
}
