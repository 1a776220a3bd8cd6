#pragma once

// The image a station test writes, what its units' flash must then hold, and the station's
// JSON lines, shared by the station's end-to-end tests.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "app/JsonObject.h"
#include "app/Sha256.h"

namespace corvanel::test {

/// An Intel HEX image of `records` records of 16 bytes from the write window's start.
inline std::string Image(int records) {
    std::string text = ":02000004FFF803\n";
    for (int i = 0; i < records; ++i) {
        const unsigned offset = static_cast<unsigned>(i) * 16;
        unsigned sum = 0x10 + (offset >> 8) + (offset & 0xFF);
        char line[64];
        std::snprintf(line, sizeof line, ":10%04X00", offset);
        std::string record = line;
        for (int b = 0; b < 16; ++b) {
            const unsigned value = static_cast<unsigned>(i * 7 + b) & 0xFF;
            std::snprintf(line, sizeof line, "%02X", value);
            record += line;
            sum += value;
        }
        std::snprintf(line, sizeof line, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
        text += record + line;
    }
    return text + ":00000001FF\n";
}

inline std::vector<std::uint8_t> ImageBytes(int records) {
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < records; ++i) {
        for (int b = 0; b < 16; ++b) {
            bytes.push_back(static_cast<std::uint8_t>((i * 7 + b) & 0xFF));
        }
    }
    return bytes;
}

inline std::string Sha256Of(const std::string& text) {
    CSha256 hash;
    hash.Update(text.data(), text.size());
    return CSha256::Hex(hash.Finish());
}

/// The tool's JSON lines so far; a line that does not parse fails the test.
inline std::vector<CJsonValue> Events(const std::string& out) {
    std::vector<CJsonValue> events;
    std::size_t at = 0;
    for (std::size_t end; (end = out.find('\n', at)) != std::string::npos; at = end + 1) {
        CJsonValue event;
        EXPECT_TRUE(ParseJson(out.substr(at, end - at), event)) << out.substr(at, end - at);
        events.push_back(event);
    }
    return events;
}

/// One unit's events in order: the event, with the phase or the result it names; and the last
/// progress its writes reported.
struct CUnitStory {
    std::vector<std::string> steps;
    std::int64_t nLastPercent = 0;
};

/// Each unit's story by the station's unit number. Every event names its location and serial
/// number, and progress rises within each write (a re-write starts over).
inline std::map<std::int64_t, CUnitStory> UnitStories(const std::vector<CJsonValue>& events) {
    std::map<std::int64_t, CUnitStory> stories;
    for (const CJsonValue& event : events) {
        const CJsonValue* unit = event.Find("unit");
        if (unit == nullptr || unit->eKind != CJsonValue::EKind::Number) {
            continue;
        }
        CUnitStory& story = stories[unit->nInteger];
        const std::string kind = event.String("event");
        EXPECT_FALSE(event.String("location").empty());
        EXPECT_FALSE(event.String("serial").empty());
        if (kind == "progress") {
            EXPECT_GT(event.Integer("percent"), story.nLastPercent);
            story.nLastPercent = event.Integer("percent");
            continue;
        }
        std::string step = kind;
        if (kind == "started" || kind == "phase") {
            step += " " + event.String("phase");
        } else if (kind == "result") {
            step += " " + event.String("result");
        }
        if (step == "started write") {
            story.nLastPercent = 0;
        }
        story.steps.push_back(step);
    }
    return stories;
}

}  // namespace corvanel::test
