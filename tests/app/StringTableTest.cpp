#include "app/StringTable.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(StringTable, TextsStandExactly) {
    EXPECT_STREQ(LoadText(IDS_UPDATE_START),
                 "アップデートを開始します。 \r\nアップデート中... \r\n");
    EXPECT_STREQ(LoadText(IDS_UPDATE_SUCCESS), "正常に終了しました。 \r\n");
    EXPECT_STREQ(LoadText(IDS_FILE_FORMAT_ERROR), "ERR : ファイルフォーマットエラー\r\n");
    EXPECT_STREQ(LoadText(IDS_ADDRESS_IN_ROM_AREA), "ERR : アドレスはROM領域です。\r\n");
    EXPECT_STREQ(LoadText(32785), "アップデートファイル (*.fwu) | *.fwu|All File(*.*) | *.*||");
    EXPECT_STREQ(LoadText(101), "バージョン情報...(&A)...");
    EXPECT_STREQ(LoadText(32799), "RES%d\r\n");
}

TEST(StringTable, UnknownNumbersHaveNoText) {
    for (unsigned id : {0u, 100u, 106u, 32772u, 32800u, 65535u}) {
        EXPECT_EQ(LoadText(id), nullptr) << id;
    }
    EXPECT_EQ(FormatText(106, 5), "");
}

TEST(StringTable, FormatsThePortNumber) {
    EXPECT_EQ(FormatText(IDS_COM_CONNECT_FAILED, 5), "ERR : COM5ポートに接続できません。\r\n");
    EXPECT_EQ(FormatText(IDS_COM_CONNECT_FAILED, 100), "ERR : COM100ポートに接続できません。\r\n");
    EXPECT_EQ(FormatText(IDS_COM_CONNECT_FAILED, -1), "ERR : COM-1ポートに接続できません。\r\n");
    EXPECT_EQ(FormatText(IDS_CANCELLED, 7), "キャンセルしました。\r\n");
}

struct ElapsedCase {
    long long seconds;
    const char* line;
};

class ElapsedTimeTest : public ::testing::TestWithParam<ElapsedCase> {};

TEST_P(ElapsedTimeTest, Formats) {
    EXPECT_EQ(FormatElapsedTime(GetParam().seconds), GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(Cases, ElapsedTimeTest,
                         ::testing::Values(ElapsedCase{0, "【書込時間 : 0分0秒】\r\n"},
                                           ElapsedCase{75, "【書込時間 : 1分15秒】\r\n"},
                                           ElapsedCase{3599, "【書込時間 : 59分59秒】\r\n"},
                                           ElapsedCase{3600, "【書込時間 : 1時間0分00秒】\r\n"},
                                           ElapsedCase{3725, "【書込時間 : 1時間2分05秒】\r\n"},
                                           ElapsedCase{90000, "【書込時間 : 25時間0分00秒】\r\n"},
                                           ElapsedCase{-75, "【書込時間 : 1分15秒】\r\n"}));

TEST(StringTable, LocalLineEnds) {
    EXPECT_EQ(ToLocalLineEnds("a \r\nb\r\n"), "a \nb\n");
    EXPECT_EQ(ToLocalLineEnds("lone\rcr\n"), "lone\rcr\n");
    EXPECT_EQ(ToLocalLineEnds(""), "");
}

}  // namespace
