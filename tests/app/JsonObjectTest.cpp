#include <gtest/gtest.h>

#include <string>

#include "app/JsonObject.h"
#include "app/TextEscape.h"

namespace {

TEST(JsonObjectTest, ReadsNestedObjectsStringsNumbersAndNull) {
    CJsonValue value;
    const CStatus parsed = ParseJson(
        R"( {"a":"x\"y\\\n\u00e9\ud83d\ude00","n":-42,"f":1.5,"o":{"k":null,"t":true},"l":[1,"2"]} )",
        value);
    ASSERT_TRUE(parsed) << parsed.Text();
    EXPECT_EQ(value.String("a"), "x\"y\\\n\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_EQ(value.Integer("n"), -42);
    EXPECT_DOUBLE_EQ(value.Find("f")->dNumber, 1.5);
    EXPECT_FALSE(value.Find("f")->bInteger);
    ASSERT_NE(value.Find("o"), nullptr);
    EXPECT_EQ(value.Find("o")->Find("k")->eKind, CJsonValue::EKind::Null);
    EXPECT_TRUE(value.Find("o")->Find("t")->bValue);
    EXPECT_EQ(value.Find("l")->items.size(), 2u);
    EXPECT_EQ(value.String("missing", "none"), "none");
    EXPECT_EQ(value.Integer("a", 7), 7);  // no integer there
}

TEST(JsonObjectTest, RefusesWhatIsNotOneJsonText) {
    const char* const bad[] = {
        "",      "{",       "{\"a\":}",  "{\"a\":1,}",   "{\"a\" 1}",
        "[1 2]", "\"open",  "\"a\x01\"", "{\"a\":1} {}", "nul",
        "-",     "\"\\q\"", "\"\\u12\"", "{'a':1}",
    };
    for (const char* text : bad) {
        CJsonValue value;
        const CStatus parsed = ParseJson(text, value);
        EXPECT_FALSE(parsed) << text;
        EXPECT_EQ(parsed.Cause(), ECause::BadFormat) << text;
        EXPECT_FALSE(parsed.Text().empty()) << text;
    }
    // Nesting is bounded, so a hostile line cannot exhaust the stack.
    CJsonValue deep;
    EXPECT_FALSE(ParseJson(std::string(1000, '[') + std::string(1000, ']'), deep));
    CJsonValue shallow;
    EXPECT_TRUE(ParseJson(std::string(20, '[') + std::string(20, ']'), shallow));
}

TEST(JsonObjectTest, ReadsBackWhatJsonStringWrites) {
    const std::string texts[] = {"plain",        "quote \" and \\",  "tab\tline\nend",
                                 "esc \x1b[31m", "日本語のテキスト", std::string("nul\0x", 5)};
    for (const std::string& text : texts) {
        CJsonValue value;
        ASSERT_TRUE(ParseJson(JsonString(text), value)) << JsonString(text);
        EXPECT_EQ(value.strValue, text);
    }
}

// Bytes that are not UTF-8 (a controller's 0xFF, a Latin-1 file name) read back as they were,
// and the JSON stays UTF-8 that a terminal shows as it is; valid text, a backslash and the
// escape's own spelling included, reads back unchanged.
TEST(JsonObjectTest, JsonBytesStringKeepsEveryByte) {
    const std::string texts[] = {
        "01.0\xff"
        "3",
        "\xff",
        "caf\xe9.fwu",
        "cut \xe3\x81",
        "\x80\xbf\xc0\xf5",
        "\xed\xb3\xbf (an encoded surrogate)",
        "\\udcff as text",
        "日本語 \x1b \xc2\x9b"};
    for (const std::string& text : texts) {
        const std::string json = JsonBytesString(text);
        EXPECT_EQ(TerminalText(json), json) << "not plain UTF-8: " << TerminalText(json);
        CJsonValue value;
        ASSERT_TRUE(ParseJson(json, value)) << json;
        EXPECT_EQ(value.strValue, text) << json;
    }
    EXPECT_EQ(JsonBytesString("0\xff"), "\"0\\udcff\"");
    EXPECT_EQ(JsonString("0\xff"), "\"0\\ufffd\"");  // where the output must suit any reader
}

}  // namespace
