#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/JsonObject.h"
#include "app/RunRecord.h"
#include "tests/app/AppProbe.h"
#include "tests/support/TestSupport.h"

namespace {

using corvanel::test::CTempDir;
using corvanel::test::ReadFile;

CRunRecord WriteRecord() {
    CRunRecord record;
    record.time = std::chrono::system_clock::time_point(std::chrono::milliseconds(1765870812345));
    record.strProgram = "corvanel";
    record.strOperation = "write";
    record.port = {3, "/dev/ttyACM0", "SC-0001"};
    record.strFilePath = "/work/\"odd\"\x1b name.fwu";
    record.bFileRead = true;
    record.nFileSize = 1474566;
    record.strFileSha256 = std::string(64, 'a');
    record.nFramesSent = 2051;
    record.nResends = 2;
    record.nResult = 0;
    record.strResultText = "正常に終了しました。";
    record.nElapsedMs = 38211;
    return record;
}

TEST(RunRecordTest, WriteRecordIsOneJsonLineWithEveryField) {
    const std::string line = FormatRunRecord(WriteRecord());
    ASSERT_EQ(line.back(), '\n');
    EXPECT_EQ(line.find('\n'), line.size() - 1);
    CJsonValue value;
    const CStatus parsed = ParseJson(line, value);
    ASSERT_TRUE(parsed) << parsed.Text() << "\n" << line;
    EXPECT_EQ(value.String("time"), "2025-12-16T07:40:12.345Z");
    EXPECT_EQ(value.String("program"), "corvanel");
    EXPECT_EQ(value.String("operation"), "write");
    const CJsonValue* port = value.Find("port");
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->Integer("com"), 3);
    EXPECT_EQ(port->String("device"), "/dev/ttyACM0");
    EXPECT_EQ(port->String("serial"), "SC-0001");
    const CJsonValue* file = value.Find("file");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->String("path"), "/work/\"odd\"\x1b name.fwu");
    EXPECT_EQ(file->Integer("size"), 1474566);
    EXPECT_EQ(file->String("sha256"), std::string(64, 'a'));
    EXPECT_EQ(value.Integer("frames"), 2051);
    EXPECT_EQ(value.Integer("resends"), 2);
    EXPECT_EQ(value.Integer("result", -1), 0);
    EXPECT_EQ(value.String("result_text"), "正常に終了しました。");
    EXPECT_EQ(value.Integer("elapsed_ms"), 38211);
    EXPECT_EQ(value.Find("version_read"), nullptr);
}

TEST(RunRecordTest, RegistrationAndUnknownsAreNull) {
    CRunRecord record;
    record.strProgram = "CorvanelGUI";
    record.strOperation = "register";
    record.port.strDevice = "/run/user/1000/corvanel-sim/normal";
    record.strVersionRead = "01.032";
    record.nResult = 1;
    CJsonValue value;
    ASSERT_TRUE(ParseJson(FormatRunRecord(record), value));
    EXPECT_EQ(value.Find("port")->Find("com")->eKind, CJsonValue::EKind::Null);
    EXPECT_EQ(value.Find("port")->Find("serial")->eKind, CJsonValue::EKind::Null);
    EXPECT_EQ(value.String("version_read"), "01.032");
    EXPECT_EQ(value.Find("version_written")->eKind, CJsonValue::EKind::Null);
    EXPECT_EQ(value.Find("file"), nullptr);

    record.strOperation = "write";  // a file that could not be opened: no size, no digest
    record.strFilePath = "/missing.fwu";
    ASSERT_TRUE(ParseJson(FormatRunRecord(record), value));
    EXPECT_EQ(value.Find("file")->Find("size")->eKind, CJsonValue::EKind::Null);
    EXPECT_EQ(value.Find("file")->Find("sha256")->eKind, CJsonValue::EKind::Null);
}

// An update keeps both phases in one record: the write's fields and the registration's under
// the keys of their own records, the controller's two ports and its location beside them.
TEST(RunRecordTest, AnUpdateHoldsBothPhases) {
    CRunRecord record = WriteRecord();
    record.strOperation = "update";
    record.strLocation = "1-1.3";
    record.normalPort = {4, "/dev/ttyACM1", ""};
    record.strVersionRead = "01.032";
    record.strVersionWritten = "01.033";
    record.strVersionConfirmed = "01.033";
    record.nRewrites = 1;
    record.writePhase = {true, 0, "正常に終了しました。", 38000};
    record.registerPhase = {true, 0, "registered", 5100};
    CJsonValue value;
    ASSERT_TRUE(ParseJson(FormatRunRecord(record), value));
    EXPECT_EQ(value.String("location"), "1-1.3");
    EXPECT_EQ(value.Find("port")->Integer("com"), 3);
    EXPECT_EQ(value.Find("normal_port")->Integer("com"), 4);
    EXPECT_EQ(value.Find("normal_port")->Find("serial")->eKind, CJsonValue::EKind::Null);
    EXPECT_EQ(value.Find("file")->Integer("size"), 1474566);
    EXPECT_EQ(value.Integer("frames"), 2051);
    EXPECT_EQ(value.Integer("rewrites", -1), 1);
    EXPECT_EQ(value.Find("write")->Integer("elapsed_ms"), 38000);
    EXPECT_EQ(value.Find("register")->String("result_text"), "registered");
    EXPECT_EQ(value.String("version_read"), "01.032");
    EXPECT_EQ(value.String("version_written"), "01.033");
    EXPECT_EQ(value.String("version_confirmed"), "01.033");

    // Ended in its write: no registration, no normal-mode port, nothing read back.
    record.registerPhase = {};
    record.normalPort = {};
    record.strVersionRead.clear();
    record.strVersionWritten.clear();
    record.strVersionConfirmed.clear();
    ASSERT_TRUE(ParseJson(FormatRunRecord(record), value));
    EXPECT_EQ(value.Find("register")->eKind, CJsonValue::EKind::Null);
    EXPECT_EQ(value.Find("normal_port")->eKind, CJsonValue::EKind::Null);
    EXPECT_EQ(value.Find("version_confirmed")->eKind, CJsonValue::EKind::Null);

    // A write's record is as it was: none of the update's keys.
    ASSERT_TRUE(ParseJson(FormatRunRecord(WriteRecord()), value));
    for (const char* key :
         {"location", "normal_port", "rewrites", "write", "register", "version_confirmed"}) {
        EXPECT_EQ(value.Find(key), nullptr) << key;
    }
}

// What the controller answered is kept byte for byte, 0xFF too (it read back as U+FFFD).
TEST(RunRecordTest, BytesThatAreNotUtf8AreKept) {
    CRunRecord record;
    record.strOperation = "register";
    record.strVersionRead =
        "01.0\xff"
        "3";
    record.port.strDevice = "/dev/serial/by-id/caf\xe9";
    CJsonValue value;
    ASSERT_TRUE(ParseJson(FormatRunRecord(record), value));
    EXPECT_EQ(value.String("version_read"), record.strVersionRead);
    EXPECT_EQ(value.Find("port")->String("device"), record.port.strDevice);
}

// Programs writing at the same time (the window and the tool) never tear or mix their records.
TEST(RunRecordTest, RunsAtTheSameTimeNeverTearOrInterleaveRecords) {
    CTempDir dir;
    const std::filesystem::path file = dir.Path() / "state" / "CorvanelGUI" / "runs.jsonl";
    constexpr int kWriters = 8;
    constexpr int kRecords = 150;
    std::vector<int> statuses(kWriters, -1);
    std::vector<std::thread> writers;
    for (int writer = 0; writer < kWriters; ++writer) {
        writers.emplace_back([&, writer] {
            const std::string tag(1, static_cast<char>('a' + writer));
            statuses[static_cast<std::size_t>(writer)] = corvanel::test::RunAppProbe(
                {"append", file.string(), std::to_string(kRecords), tag});
        });
    }
    for (std::thread& writer : writers) {
        writer.join();
    }
    EXPECT_EQ(statuses, std::vector<int>(kWriters, 0));
    const std::string text = ReadFile(file);
    std::set<std::string> seen;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        ASSERT_NE(end, std::string::npos);
        CJsonValue value;
        ASSERT_TRUE(ParseJson(std::string_view(text).substr(at, end - at), value))
            << "record at byte " << at;
        const std::string path = value.Find("file")->String("path");
        seen.insert(path.substr(path.rfind('/') + 1));
        at = end + 1;
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kWriters * kRecords));
}

// A line cut short (a full disk, a crash) must not swallow the next record: that one starts on
// a line of its own and reads back whole, while the torn line stays as it was.
TEST(RunRecordTest, ARecordAfterATornLineStartsOnALineOfItsOwn) {
    const std::string record = FormatRunRecord(WriteRecord());
    const std::string torn = record.substr(0, record.size() / 2);
    const struct {
        std::string before;
        std::string after;
    } cases[] = {
        {"", record},
        {record, record + record},
        {record + torn, record + torn + "\n" + record},
        {torn, torn + "\n" + record},
    };
    for (const auto& row : cases) {
        CTempDir dir;
        const std::filesystem::path file = dir.Write("runs.jsonl", row.before);
        ASSERT_TRUE(AppendRunRecord(file, WriteRecord()));
        EXPECT_EQ(ReadFile(file), row.after) << row.before;
        std::vector<std::string> lines;
        auto read = ReadLastRunRecords(file, 1);
        ASSERT_TRUE(read) << read.Text();
        lines = std::move(read).Value();
        ASSERT_EQ(lines.size(), 1u);
        CJsonValue value;
        EXPECT_TRUE(ParseJson(lines[0], value)) << lines[0];
    }
}

TEST(RunRecordTest, AFolderThatCannotBeWrittenIsAReasonNotACrash) {
    CTempDir dir;
    const std::filesystem::path blocker = dir.Write("state", "a file where a folder should be");
    const CStatus blocked = AppendRunRecord(blocker / "CorvanelGUI" / "runs.jsonl", WriteRecord());
    EXPECT_FALSE(blocked);
    EXPECT_FALSE(blocked.Text().empty());
    std::filesystem::create_directory(dir.Path() / "folder.jsonl");
    const CStatus folder = AppendRunRecord(dir.Path() / "folder.jsonl", WriteRecord());
    EXPECT_FALSE(folder);
    EXPECT_NE(folder.Text().find("folder.jsonl"), std::string::npos) << folder.Text();
    const auto lines = ReadLastRunRecords(dir.Path() / "folder.jsonl", 5);
    EXPECT_FALSE(lines);
    EXPECT_NE(lines.Text().find("is no regular file"), std::string::npos) << lines.Text();
}

TEST(RunRecordTest, JapaneseFolderNamesAndPaths) {
    CTempDir dir;
    const std::filesystem::path file = dir.Path() / u8"記録" / "runs.jsonl";
    CRunRecord record = WriteRecord();
    record.strFilePath = "C:\\ファームウェア\\BrindlecastFV01.033.fwu";
    ASSERT_TRUE(AppendRunRecord(file, record));
    std::vector<std::string> lines;
    auto read = ReadLastRunRecords(file, 5);
    ASSERT_TRUE(read) << read.Text();
    lines = std::move(read).Value();
    ASSERT_EQ(lines.size(), 1u);
    CJsonValue value;
    ASSERT_TRUE(ParseJson(lines[0], value));
    EXPECT_EQ(value.Find("file")->String("path"), record.strFilePath);
}

TEST(RunRecordTest, LastRecordsAreReadFromTheEndAcrossChunks) {
    CTempDir dir;
    const std::filesystem::path file = dir.Path() / "runs.jsonl";
    std::vector<std::string> lines;
    auto read = ReadLastRunRecords(file, 5);  // no record yet
    ASSERT_TRUE(read) << read.Text();
    lines = std::move(read).Value();
    EXPECT_TRUE(lines.empty());
    CRunRecord record = WriteRecord();
    for (int i = 0; i < 300; ++i) {  // about 1.2 KB each: several 64 KiB chunks
        record.strFilePath = std::string(1000, 'p') + std::to_string(i);
        ASSERT_TRUE(AppendRunRecord(file, record));
    }
    for (std::size_t count : {1u, 5u, 60u, 299u, 300u, 1000u}) {
        auto again = ReadLastRunRecords(file, count);
        ASSERT_TRUE(again) << again.Text();
        lines = std::move(again).Value();
        const std::size_t expected = std::min<std::size_t>(count, 300);
        ASSERT_EQ(lines.size(), expected) << count;
        for (std::size_t k = 0; k < expected; ++k) {
            CJsonValue value;
            ASSERT_TRUE(ParseJson(lines[k], value));
            EXPECT_EQ(value.Find("file")->String("path"),
                      std::string(1000, 'p') + std::to_string(300 - expected + k));
        }
    }
}

}  // namespace
