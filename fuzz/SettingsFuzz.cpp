// libFuzzer target for the settings reader and writer: any bytes as the profile text.
// Setting the port must keep every other byte and read back as the value set.

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/Settings.h"

namespace {

void Require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "settings invariant broken: %s\n", what);
        std::abort();
    }
}

// True when every byte of `part` stands in `whole`, in the same order.
bool IsSubsequence(const std::string& part, const std::string& whole) {
    std::size_t at = 0;
    for (const char c : whole) {
        if (at < part.size() && part[at] == c) {
            ++at;
        }
    }
    return at == part.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    (void)ParseComPort(text);
    std::string lower(text);
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    const bool hasKeyName = lower.find("com") != std::string::npos;

    for (const int port : {0, 7, 100, -3}) {
        const std::string written = SetComPortInText(text, port);
        Require(ParseComPort(written) == port, "a port set reads back as itself");
        Require(SetComPortInText(written, port) == written,
                "setting the same port changes nothing");
        if (!hasKeyName) {
            Require(IsSubsequence(text, written), "a text without the key keeps every byte");
        }
    }
    return 0;
}
