#include "app/StringTable.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>

namespace {

struct CStringEntry {
    unsigned nId;
    const char* pszText;
};

// Every operator text of the program, UTF-8, under its number; sorted by number.
constexpr CStringEntry kStrings[] = {
    {101, "バージョン情報...(&A)..."},
    {102, "ERR : COMポートに接続できません。\r\n"},
    {103, "ERR : COM%dポートに接続できません。\r\n"},
    {104, "COMポート%dに接続しました。\r\n"},
    {105, "ERR : デバイス情報が無効です。\r\n"},
    {32773, "バージョン情報"},
    {32774, "オートサーチ"},
    {32775, "アップデートを開始します。 \r\nアップデート中... \r\n"},
    {32776, "正常に終了しました。 \r\n"},
    {32777, "書き込み...\r\n"},
    {32778, "ERR：書き込み処理に失敗しました。\r\n"},
    {32779, "アップデートファイルを選択してください。\r\n"},
    {32780, "モードを選択してください。\r\n"},
    {32781, "アドレスを正しく設定してください。\r\n"},
    {32782, "COMポートを設定してください。\r\n"},
    {32783, "ERR：書き込みプロセスの開始に失敗しました。(%d)\r\n"},
    {32784, "BrindlecastFV01.033"},
    {32785, "アップデートファイル (*.fwu) | *.fwu|All File(*.*) | *.*||"},
    {32786, "All File (*.*) | *.*|fwu (*.fwu) | *.fwu|"},
    {32787, "ERR : ファイルオープンエラー\r\n"},
    {32788, "ERR : ファイルフォーマットエラー\r\n"},
    {32789, "ERR : データ送信エラー\r\n"},
    {32790, "ERR : データ受信エラー\r\n"},
    {32791, "ERR : 書き込みプロセス停止\r\n"},
    {32792, "ERR : ファイルサイズエラー\r\n"},
    {32793, "ERR : アドレスが間違っています\r\n"},
    {32794, "モードを正しく設定してください。"},
    {32795, "COMポートを正しく設定してください。"},
    {32796, "キャンセルしました。\r\n"},
    {32797, "ERR : アドレスは、ROMエリアを超えているか、または不正な値です。\r\n"},
    {32798, "ERR : アドレスはROM領域です。\r\n"},
    {32799, "RES%d\r\n"},
};

}  // namespace

const char* LoadText(unsigned id) {
    const auto* found =
        std::lower_bound(std::begin(kStrings), std::end(kStrings), id,
                         [](const CStringEntry& entry, unsigned key) { return entry.nId < key; });
    if (found == std::end(kStrings) || found->nId != id) {
        return nullptr;
    }
    return found->pszText;
}

std::string FormatText(unsigned id, int value) {
    const char* text = LoadText(id);
    if (text == nullptr) {
        return {};
    }
    // Only texts with one %d are formatted; the table is ours, so the format is trusted.
    const std::string pattern(text);
    const std::size_t at = pattern.find("%d");
    if (at == std::string::npos) {
        return pattern;
    }
    return pattern.substr(0, at) + std::to_string(value) + pattern.substr(at + 2);
}

std::string FormatElapsedTime(long long seconds) {
    // A clock set back during the write gives a negative span: its size is shown.
    const unsigned long long total = seconds < 0 ? 0ULL - static_cast<unsigned long long>(seconds)
                                                 : static_cast<unsigned long long>(seconds);
    const unsigned long long hours = total / 3600;
    const unsigned long long minutes = total / 60 % 60;
    const unsigned long long secs = total % 60;
    char line[128];
    if (hours == 0) {
        std::snprintf(line, sizeof line, "【書込時間 : %llu分%llu秒】\r\n", minutes, secs);
    } else {
        std::snprintf(line, sizeof line, "【書込時間 : %llu時間%llu分%02llu秒】\r\n", hours,
                      minutes, secs);
    }
    return line;
}

std::string ToLocalLineEnds(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            continue;
        }
        out.push_back(text[i]);
    }
    return out;
}
