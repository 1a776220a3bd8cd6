#include "serial/ComName.h"

#include "app/AsciiText.h"

int ParseComName(std::string_view name, std::size_t maxDigits) {
    if (name.size() < 4 || !StartsWithNoCase(name, "COM") || name.size() - 3 > maxDigits) {
        return -1;
    }
    constexpr long long kMax = 0x7FFFFFFF;
    long long value = 0;
    for (const char c : name.substr(3)) {
        if (c < '0' || c > '9') {
            return -1;
        }
        value = value * 10 + (c - '0');
        if (value > kMax) {
            return -1;
        }
    }
    return static_cast<int>(value);
}

int ComNumberFromName(std::string_view name) {
    const int n = ParseComName(name, kToolComDigits);
    return n > 0 ? n : 0;
}

std::string_view ComEndingOfEntry(std::string_view entry) {
    const std::size_t open = entry.rfind("(COM");
    if (open == std::string_view::npos || entry.back() != ')') {
        return {};
    }
    return entry.substr(open + 1, entry.size() - open - 2);
}

int ComNumberFromEntry(std::string_view entry) {
    const int n = ParseComName(ComEndingOfEntry(entry), kAnyComDigits);
    return n > 0 ? n : 0;
}

std::string PortNameFromEntry(const std::string& entry) {
    const std::string_view ending = ComEndingOfEntry(entry);
    return ending.empty() ? entry : std::string(ending);
}
