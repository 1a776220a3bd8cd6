#include "app/CommonProc.h"

#include <cstring>

std::uint32_t CCommonProc::HexToInt(const char* text) {
    std::uint32_t value = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        std::uint32_t digit = 0;
        if (c >= '0' && c <= '9') {
            digit = c - 0x30u;
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 0x57u;
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 0x37u;
        } else {
            break;
        }
        value = value * 16u + digit;
    }
    return value;
}

bool CCommonProc::IsDigitsOfRadix(const char* text, int length, int radix) {
    if (text[0] == '\0') {
        return false;
    }
    for (int i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const bool decimal = c >= '0' && c <= '9';
        bool ok = true;
        if (radix == 10) {
            ok = decimal || (i == 0 && c == '-');
        } else if (radix == 16) {
            ok = decimal || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
        }
        if (!ok) {
            return false;
        }
    }
    return true;
}
