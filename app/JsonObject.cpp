#include "app/JsonObject.h"

#include <cerrno>
#include <cstdlib>

namespace {

constexpr int kMaxDepth = 32;

class CParser {
  public:
    explicit CParser(std::string_view text) : m_text(text) {}

    bool Document(CJsonValue& value) {
        SkipBlanks();
        if (!Value(value, 0)) {
            return false;
        }
        SkipBlanks();
        return m_nAt == m_text.size() || Fail("text after the value");
    }

    std::string m_strError;

  private:
    bool Fail(const char* why) {
        if (m_strError.empty()) {
            m_strError = std::string(why) + " at byte " + std::to_string(m_nAt);
        }
        return false;
    }
    void SkipBlanks() {
        while (m_nAt < m_text.size() && (m_text[m_nAt] == ' ' || m_text[m_nAt] == '\t' ||
                                         m_text[m_nAt] == '\n' || m_text[m_nAt] == '\r')) {
            ++m_nAt;
        }
    }
    bool Literal(std::string_view word) {
        if (m_text.substr(m_nAt, word.size()) != word) {
            return Fail("unknown word");
        }
        m_nAt += word.size();
        return true;
    }

    bool Value(CJsonValue& value, int depth) {
        if (depth > kMaxDepth) {
            return Fail("nested too deep");
        }
        if (m_nAt >= m_text.size()) {
            return Fail("value missing");
        }
        switch (m_text[m_nAt]) {
            case '{':
                return Object(value, depth);
            case '[':
                return Array(value, depth);
            case '"':
                value.eKind = CJsonValue::EKind::String;
                return String(value.strValue);
            case 't':
                value.eKind = CJsonValue::EKind::Bool;
                value.bValue = true;
                return Literal("true");
            case 'f':
                value.eKind = CJsonValue::EKind::Bool;
                return Literal("false");
            case 'n':
                value.eKind = CJsonValue::EKind::Null;
                return Literal("null");
            default:
                return Number(value);
        }
    }

    bool Object(CJsonValue& value, int depth) {
        value.eKind = CJsonValue::EKind::Object;
        ++m_nAt;
        SkipBlanks();
        if (m_nAt < m_text.size() && m_text[m_nAt] == '}') {
            ++m_nAt;
            return true;
        }
        for (;;) {
            SkipBlanks();
            std::string key;
            if (m_nAt >= m_text.size() || m_text[m_nAt] != '"' || !String(key)) {
                return Fail("member name expected");
            }
            SkipBlanks();
            if (m_nAt >= m_text.size() || m_text[m_nAt] != ':') {
                return Fail("':' expected");
            }
            ++m_nAt;
            SkipBlanks();
            CJsonValue member;
            if (!Value(member, depth + 1)) {
                return false;
            }
            value.members.push_back({std::move(key), std::move(member)});
            SkipBlanks();
            if (m_nAt < m_text.size() && m_text[m_nAt] == ',') {
                ++m_nAt;
                continue;
            }
            if (m_nAt < m_text.size() && m_text[m_nAt] == '}') {
                ++m_nAt;
                return true;
            }
            return Fail("',' or '}' expected");
        }
    }

    bool Array(CJsonValue& value, int depth) {
        value.eKind = CJsonValue::EKind::Array;
        ++m_nAt;
        SkipBlanks();
        if (m_nAt < m_text.size() && m_text[m_nAt] == ']') {
            ++m_nAt;
            return true;
        }
        for (;;) {
            SkipBlanks();
            CJsonValue item;
            if (!Value(item, depth + 1)) {
                return false;
            }
            value.items.push_back(std::move(item));
            SkipBlanks();
            if (m_nAt < m_text.size() && m_text[m_nAt] == ',') {
                ++m_nAt;
                continue;
            }
            if (m_nAt < m_text.size() && m_text[m_nAt] == ']') {
                ++m_nAt;
                return true;
            }
            return Fail("',' or ']' expected");
        }
    }

    bool Hex4(unsigned& code) {
        if (m_nAt + 4 > m_text.size()) {
            return Fail("short \\u escape");
        }
        code = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = m_text[m_nAt++];
            const int digit = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
            if (digit < 0) {
                return Fail("bad \\u escape");
            }
            code = code * 16 + static_cast<unsigned>(digit);
        }
        return true;
    }

    static void AppendUtf8(std::string& out, unsigned code) {
        if (code < 0x80) {
            out.push_back(static_cast<char>(code));
        } else if (code < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (code >> 6)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (code >> 12)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (code >> 18)));
            out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }

    bool String(std::string& out) {
        ++m_nAt;  // the opening quote
        out.clear();
        while (m_nAt < m_text.size()) {
            const char c = m_text[m_nAt++];
            if (c == '"') {
                return true;
            }
            if (static_cast<unsigned char>(c) < 0x20) {
                return Fail("control character in a string");
            }
            if (c != '\\') {
                out.push_back(c);
                continue;
            }
            if (m_nAt >= m_text.size()) {
                break;
            }
            const char escape = m_text[m_nAt++];
            switch (escape) {
                case '"':
                case '\\':
                case '/':
                    out.push_back(escape);
                    break;
                case 'b':
                    out.push_back('\b');
                    break;
                case 'f':
                    out.push_back('\f');
                    break;
                case 'n':
                    out.push_back('\n');
                    break;
                case 'r':
                    out.push_back('\r');
                    break;
                case 't':
                    out.push_back('\t');
                    break;
                case 'u': {
                    unsigned code = 0;
                    if (!Hex4(code)) {
                        return false;
                    }
                    if (code >= 0xD800 && code <= 0xDBFF && m_text.substr(m_nAt, 2) == "\\u") {
                        m_nAt += 2;
                        unsigned low = 0;
                        if (!Hex4(low)) {
                            return false;
                        }
                        code = low >= 0xDC00 && low <= 0xDFFF
                                   ? 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00)
                                   : 0xFFFD;
                    } else if (code >= 0xDC80 && code <= 0xDCFF) {
                        // A byte that was not UTF-8, kept by JsonBytesString.
                        out.push_back(static_cast<char>(code - 0xDC00));
                        break;
                    } else if (code >= 0xD800 && code <= 0xDFFF) {
                        code = 0xFFFD;
                    }
                    AppendUtf8(out, code);
                    break;
                }
                default:
                    return Fail("bad escape");
            }
        }
        return Fail("string not closed");
    }

    bool Number(CJsonValue& value) {
        const std::size_t start = m_nAt;
        bool integer = true;
        if (m_nAt < m_text.size() && m_text[m_nAt] == '-') {
            ++m_nAt;
        }
        std::size_t digits = 0;
        while (m_nAt < m_text.size() && m_text[m_nAt] >= '0' && m_text[m_nAt] <= '9') {
            ++m_nAt;
            ++digits;
        }
        if (digits == 0) {
            return Fail("value expected");
        }
        while (m_nAt < m_text.size() &&
               (m_text[m_nAt] == '.' || m_text[m_nAt] == 'e' || m_text[m_nAt] == 'E' ||
                m_text[m_nAt] == '+' || m_text[m_nAt] == '-' ||
                (m_text[m_nAt] >= '0' && m_text[m_nAt] <= '9'))) {
            integer = false;
            ++m_nAt;
        }
        const std::string number(m_text.substr(start, m_nAt - start));
        value.eKind = CJsonValue::EKind::Number;
        value.strNumber = number;
        char* end = nullptr;
        value.dNumber = std::strtod(number.c_str(), &end);
        if (end != number.c_str() + number.size()) {
            return Fail("bad number");
        }
        if (integer) {
            errno = 0;
            const long long parsed = std::strtoll(number.c_str(), &end, 10);
            value.bInteger = errno == 0;
            value.nInteger = parsed;
        }
        return true;
    }

    std::string_view m_text;
    std::size_t m_nAt = 0;
};

}  // namespace

const CJsonValue* CJsonValue::Find(std::string_view key) const {
    if (eKind != EKind::Object) {
        return nullptr;
    }
    for (const CJsonMember& member : members) {
        if (member.strName == key) {
            return &member.value;
        }
    }
    return nullptr;
}

std::string CJsonValue::String(std::string_view key, const std::string& fallback) const {
    const CJsonValue* member = Find(key);
    return member != nullptr && member->eKind == EKind::String ? member->strValue : fallback;
}

std::int64_t CJsonValue::Integer(std::string_view key, std::int64_t fallback) const {
    const CJsonValue* member = Find(key);
    return member != nullptr && member->bInteger ? member->nInteger : fallback;
}

std::string CJsonValue::NumberText(std::string_view key, const std::string& fallback) const {
    const CJsonValue* member = Find(key);
    return member != nullptr && member->eKind == EKind::Number ? member->strNumber : fallback;
}

CStatus ParseJson(std::string_view text, CJsonValue& value) {
    CParser parser(text);
    value = CJsonValue();
    if (parser.Document(value)) {
        return {};
    }
    return {ECause::BadFormat, parser.m_strError};
}
