/*
 * Splits registry lines into words, quotes words for writing and checks the fields that have a
 * fixed form. SplitRegistryWords and QuoteRegistryWord are a pair: each escape the one writes, the
 * other must undo. The checks look at the shape of a word only, and IsUsbIdWord also changes it.
 */
#include "serial/linux/ComRegistryWordsLinux.h"

#include "app/AsciiText.h"
#include "app/CommonProc.h"
#include "serial/ComName.h"

// On false, `words` keeps the words before the bad one. A blank line gives true and no words.
bool SplitRegistryWords(const std::string& line, std::vector<std::string>& words,
                        std::string& why) {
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
                // `i` stands on the 'x' here: \x1f gives 1 * 16 + 15 = 31, and `i` then moves past
                // the 'x' and both digits.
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
        // "a"b is refused rather than read as one word or two.
        if (i < line.size() && line[i] != ' ' && line[i] != '\t') {
            why = "no blank after a quoted word";
            return false;
        }
        // An empty pair of quotes gives an empty word, so an empty field keeps its place.
        words.push_back(word);
    }
}

std::string QuoteRegistryWord(const std::string& text) {
    static const char kDigits[] = "0123456789abcdef";
    std::string quoted = "\"";
    for (char c : text) {
        // char may be signed; without the cast, bytes from 0x80 up, as in UTF-8 text, could be
        // negative and pass for control characters.
        const unsigned char byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            quoted.push_back('\\');
            quoted.push_back(c);
        } else if (byte < 0x20 || byte == 0x7F) {
            // A line feed becomes \x0a, so no text can break its entry into two lines.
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

int RegistryComNumber(const std::string& word) {
    const int n = ParseComName(word, kRegistryComDigits);
    return n > 0 ? n : 0;
}

bool IsUsbIdWord(std::string& word) {
    if (word.size() != 4) {
        return false;
    }
    for (char& c : word) {
        if (CCommonProc::HexDigitValue(c) < 0) {
            return false;
        }
        // When a later character fails, the ones before it are already lowered.
        c = LowerAscii(c);
    }
    return true;
}

bool IsInterfaceWord(const std::string& word) {
    const std::size_t dot = word.find('.');
    // Without a dot, find gives npos and substr takes the whole word; "00.1" gives "00" here and
    // "1" below.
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
    // "00." is refused, as a dot must be followed by one to three decimal digits.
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

// The length limit bounds the value before a caller converts it: five digits give 99999 at most.
bool IsDecimalWord(const std::string& word, std::size_t maxDigits) {
    return !word.empty() && word.size() <= maxDigits &&
           word.find_first_not_of("0123456789") == std::string::npos;
}
