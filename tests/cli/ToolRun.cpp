#include "tests/cli/ToolRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

namespace corvanel::test {

std::string SmallImage() {
    std::string text = ":02000004FFF803\n";
    for (int i = 0; i < 40; ++i) {
        unsigned sum =
            0x10 + static_cast<unsigned>(i * 16 >> 8) + static_cast<unsigned>(i * 16 & 0xFF);
        char line[64];
        std::snprintf(line, sizeof line, ":10%04X00", i * 16);
        std::string record = line;
        for (int b = 0; b < 16; ++b) {
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02X", (i + b) & 0xFF);
            record += hex;
            sum += static_cast<unsigned>((i + b) & 0xFF);
        }
        std::snprintf(line, sizeof line, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
        text += record + line;
    }
    return text + ":00000001FF\n";
}

std::vector<CJsonValue> RunRecords(const CTempDir& dir) {
    std::vector<CJsonValue> records;
    const std::string text = ReadFile(dir.Path() / "state" / "CorvanelGUI" / "runs.jsonl");
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        CJsonValue value;
        EXPECT_TRUE(ParseJson(std::string_view(text).substr(at, end - at), value))
            << "record at byte " << at;
        records.push_back(value);
        at = end + 1;
    }
    return records;
}

}  // namespace corvanel::test
