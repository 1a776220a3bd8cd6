// libFuzzer target for the COM registry's reader: any bytes as the registry file, which users
// edit by hand. What it reads must stay within the text, read back the same when written again,
// and survive the changes the programs make (a line rewritten, an entry appended).

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "serial/linux/ComRegistryTextLinux.h"

namespace {

void Require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "registry invariant broken: %s\n", what);
        std::abort();
    }
}

bool SameEntry(const CComEntry& a, const CComEntry& b) {
    return a.nCom == b.nCom && a.key == b.key && a.strDescription == b.strDescription &&
           a.owner == b.owner && a.identity == b.identity;
}

bool SameEntries(const std::vector<CComEntry>& a, const std::vector<CComEntry>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!SameEntry(a[i], b[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const CComRegistryText parsed = ParseComRegistry(text);
    Require(parsed.strText == text, "the text is kept as it was");

    std::size_t previousEnd = 0;
    for (const CComLine& line : parsed.lines) {
        Require(line.nBegin >= previousEnd && line.nBegin < line.nEnd && line.nEnd <= text.size(),
                "entry lines lie in the text, in order, without overlap");
        previousEnd = line.nEnd;
        Require(line.entry.nCom >= 1 && line.entry.nCom <= 99999, "numbers are COM1 to COM99999");

        // What the programs write for an entry reads back as that entry.
        const CComRegistryText alone = ParseComRegistry(FormatComEntry(line.entry) + "\n");
        Require(alone.lines.size() == 1 && !alone.IsDamaged() &&
                    SameEntry(alone.lines[0].entry, line.entry),
                "a written entry reads back as itself");

        // Rewriting a line in place (a description updated, an owner renewed) changes nothing
        // else.
        const std::string rewritten = text.substr(0, line.nBegin) + FormatComEntry(line.entry) +
                                      "\n" + text.substr(line.nEnd);
        const CComRegistryText again = ParseComRegistry(rewritten);
        Require(SameEntries(again.Trusted(), parsed.Trusted()) &&
                    again.problems.size() == parsed.problems.size(),
                "a line rewritten as itself changes nothing");
    }

    const int free = parsed.LowestFree();
    Require(free >= 1 && parsed.doubtful.count(free) == 0, "the lowest free number is free");
    for (const CComLine& line : parsed.lines) {
        Require(line.entry.nCom != free, "the lowest free number is no entry's");
    }

    // An entry appended on a line of its own leaves the others as they were.
    const std::string path = "/dev/fuzz-appended-port";
    if (text.find("fuzz-appended") == std::string::npos && free <= 99999) {
        CComEntry added;
        added.nCom = free;
        added.key.eKind = EComKind::Manual;
        added.key.strId = path;
        added.strDescription = "appended";
        std::string grown = text;
        if (!grown.empty() && grown.back() != '\n') {
            grown += "\n";
        }
        grown += FormatComEntry(added) + "\n";
        const CComRegistryText after = ParseComRegistry(grown);
        std::vector<CComEntry> expected = parsed.Trusted();
        expected.push_back(added);
        Require(SameEntries(after.Trusted(), expected), "an appended entry adds just itself");
    }
    return 0;
}
