#include "app/TextEscape.h"

#include <cstdio>

namespace {

/// Length of the valid UTF-8 sequence at `i`, or 0 when the bytes there are not one.
std::size_t Utf8Length(std::string_view text, std::size_t i) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    unsigned min = 0;
    unsigned value = 0;
    if (lead < 0x80) {
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, min = 0x80, value = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, min = 0x800, value = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, min = 0x10000, value = lead & 0x07u;
    } else {
        return 0;
    }
    if (i + length > text.size()) {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        const unsigned char next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) {
            return 0;
        }
        value = (value << 6) | (next & 0x3Fu);
    }
    const bool surrogate = value >= 0xD800 && value <= 0xDFFF;
    return (value < min || value > 0x10FFFF || surrogate) ? 0 : length;
}

bool IsC0OrDel(unsigned char c) {
    return c < 0x20 || c == 0x7F;
}

/// U+0080 to U+009F, which some terminals obey as controls (U+009B is a CSI).
bool IsC1(std::string_view text, std::size_t i, std::size_t length) {
    return length == 2 && static_cast<unsigned char>(text[i]) == 0xC2 &&
           static_cast<unsigned char>(text[i + 1]) <= 0x9F;
}

void AppendByteEscape(std::string& out, unsigned char c) {
    static const char kDigits[] = "0123456789abcdef";
    out += "\\x";
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 0x0F]);
}

/// A JSON string of `text`; a byte that is not UTF-8 becomes U+FFFD, or with `keepBytes` the
/// surrogate escape of that byte.
std::string JsonText(std::string_view text, bool keepBytes) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const std::size_t length = Utf8Length(text, i);
        char escape[8];
        if (length == 0) {
            if (keepBytes) {
                std::snprintf(escape, sizeof escape, "\\u%04x", 0xDC00u + c);
                out += escape;
            } else {
                out += "\\ufffd";
            }
            ++i;
            continue;
        }
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(c));
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (length == 1 && IsC0OrDel(c)) {
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else if (IsC1(text, i, length)) {
            std::snprintf(escape, sizeof escape, "\\u%04x",
                          static_cast<unsigned char>(text[i + 1]));
            out += escape;
        } else {
            out.append(text, i, length);
        }
        i += length;
    }
    return out + "\"";
}

}  // namespace

std::string TerminalText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const std::size_t length = Utf8Length(text, i);
        if (length == 0 || (length == 1 && IsC0OrDel(c))) {
            AppendByteEscape(out, c);
            ++i;
        } else if (IsC1(text, i, length)) {
            AppendByteEscape(out, c);
            AppendByteEscape(out, static_cast<unsigned char>(text[i + 1]));
            i += length;
        } else {
            out.append(text, i, length);
            i += length;
        }
    }
    return out;
}

std::string JsonString(std::string_view text) {
    return JsonText(text, false);
}

std::string JsonBytesString(std::string_view text) {
    return JsonText(text, true);
}
