#pragma once

#include <algorithm>
#include <string_view>

// Case folding of the ASCII letters only: the texts compared are key names, COM names, hex
// ids and port-list entries, and a byte of a UTF-8 or code-page-932 character must never
// match a letter. Unlike std::tolower, the result does not follow the process's locale.

/// `c` in lower case when it is an ASCII capital; any other byte as it is.
constexpr char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

/// `c` in upper case when it is an ASCII small letter; any other byte as it is.
constexpr char UpperAscii(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

/// True when `a` and `b` are the same text, capitals and small letters alike.
constexpr bool EqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return LowerAscii(x) == LowerAscii(y);
           });
}

/// True when `text` starts with `prefix`, capitals and small letters alike.
constexpr bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && EqualNoCase(text.substr(0, prefix.size()), prefix);
}

/// Alphabetical order with capitals and small letters alike; other bytes by their value.
constexpr bool LessNoCase(std::string_view a, std::string_view b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(LowerAscii(x)) <
               static_cast<unsigned char>(LowerAscii(y));
    });
}
