// What people expect of a flasher's command line: "--" ends the options, "-" reads the image
// from standard input, --trace shows the link's traffic, --json is one document, and the tools
// say plainly when a port is no port or went away.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/JsonObject.h"
#include "sim/Simulator.h"
#include "tests/cli/ToolRun.h"
#include "tests/sim/TestSim.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace std::chrono_literals;
using namespace corvanel::test;

constexpr std::uint32_t kWindowStart = 0xFFF80000u;
constexpr const char* kStartText = "アップデートを開始します。 \nアップデート中... \n";
constexpr const char* kDone = "正常に終了しました。 \n";

class ToolConventionsTest : public ::testing::Test {
  protected:
    void StartSim(ESimMode mode, const std::vector<std::string>& faults = {}) {
        m_pSim = StartTestSim({mode, "ideal", faults, m_dir.Path() / "ports", nullptr});
        ASSERT_NE(m_pSim, nullptr);
        m_strPort = m_pSim->PortLink(mode).string();
    }
    /// The first bytes of the window, as SmallImage() writes them.
    std::vector<std::uint8_t> WrittenStart() const {
        return m_pSim->ReadFlash(kWindowStart, kWindowStart + 15);
    }

    CTempDir m_dir;
    std::unique_ptr<CSimulator> m_pSim;
    std::string m_strPort;
};

std::vector<std::uint8_t> SmallImageStart() {
    std::vector<std::uint8_t> bytes;
    for (int b = 0; b < 16; ++b) {
        bytes.push_back(static_cast<std::uint8_t>(b));
    }
    return bytes;
}

TEST_F(ToolConventionsTest, ImageFromStandardInputIsWrittenAndRecordedAsSuch) {
    StartSim(ESimMode::Update);
    const auto image = m_dir.Write("piped.hex", SmallImage());
    CToolRun run(m_dir, {"write", "--quiet", "--port", m_strPort, "-"}, EToolOut::File, image);
    ASSERT_EQ(run.Wait(), 0) << run.Out() << run.Err();
    EXPECT_EQ(run.Out().rfind(std::string(kStartText) + kDone, 0), 0u) << run.Out();
    EXPECT_EQ(WrittenStart(), SmallImageStart());
    const std::vector<CJsonValue> records = RunRecords(m_dir);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].Find("file")->String("path"), "<stdin>");

    // inspect reads it the same way, and names it so when it refuses it.
    const auto bad = m_dir.Write("bad.hex", SmallImage() + "junk\n");
    CToolRun inspect(m_dir, {"inspect", "-"}, EToolOut::File, bad);
    EXPECT_EQ(inspect.Wait(), 4);
    EXPECT_NE(inspect.Err().find("\n<stdin>:43: not an Intel HEX record"), std::string::npos)
        << inspect.Err();
}

TEST_F(ToolConventionsTest, DoubleDashEndsTheOptions) {
    StartSim(ESimMode::Update);
    m_dir.Write("-image.hex", SmallImage());
    CToolRun run(m_dir, {"write", "--quiet", "--port", m_strPort, "--", "-image.hex"});
    ASSERT_EQ(run.Wait(), 0) << run.Out() << run.Err();
    EXPECT_EQ(WrittenStart(), SmallImageStart());
    // The record keeps where the file was, not where the tool happened to run.
    const std::vector<CJsonValue> records = RunRecords(m_dir);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].Find("file")->String("path"), (m_dir.Path() / "-image.hex").string());

    CToolRun inspect(m_dir, {"inspect", "--", "-image.hex"});
    EXPECT_EQ(inspect.Wait(), 0) << inspect.Err();
    CToolRun unknown(m_dir, {"inspect", "-image.hex"});
    EXPECT_EQ(unknown.Wait(), 2);
}

TEST_F(ToolConventionsTest, TraceShowsEveryFrameAndReplyWithMicroseconds) {
    StartSim(ESimMode::Update);
    m_dir.Write("image.hex", SmallImage());
    CToolRun run(m_dir, {"write", "--trace", "--port", m_strPort, "image.hex"});
    ASSERT_EQ(run.Wait(), 0) << run.Err();
    const std::string err = run.Err();
    // The start frame, 40 data frames and the end frame, each acknowledged.
    int sent = 0;
    int received = 0;
    for (std::size_t at = 0; at < err.size(); at = err.find('\n', at) + 1) {
        const std::string line = err.substr(at, err.find('\n', at) - at);
        ASSERT_EQ(line.rfind("corvanel write: ", 0), 0u) << line;
        // "    0.001234 > 0F ..." : seconds, six digits of microseconds, the direction.
        const std::size_t dot = line.find('.');
        ASSERT_NE(dot, std::string::npos) << line;
        EXPECT_EQ(line.find_first_not_of("0123456789", dot + 1), dot + 7) << line;
        sent += line.compare(dot + 8, 1, ">") == 0 ? 1 : 0;
        received += line.compare(dot + 8, 1, "<") == 0 ? 1 : 0;
    }
    EXPECT_EQ(sent, 42) << err;
    EXPECT_EQ(received, 42) << err;
    EXPECT_NE(err.find("> 00 0C 00 00 FF F8 00 00 FF FF DF FF"), std::string::npos) << err;
}

TEST_F(ToolConventionsTest, RegisterTraceShowsCommandsAndAnswers) {
    StartSim(ESimMode::Normal);
    CToolRun run(m_dir, {"register", "--trace", "--port", m_strPort});
    ASSERT_EQ(run.Wait(), 0) << run.Err();
    for (const char* text : {"> \"MODE?\\r\\n\"", "< \"LOCAL\\r\\n\"", "> \"FV_FR:\\r\\n\"",
                             "> \"FV_FS:01.033\\r\\n\"", "> \"RESET:\\r\\n\""}) {
        EXPECT_NE(run.Err().find(text), std::string::npos) << text << "\n" << run.Err();
    }
}

TEST_F(ToolConventionsTest, APortThatWentAwayIsSaid) {
    StartSim(ESimMode::Update, {"data#6:hangup"});
    m_dir.Write("image.hex", SmallImage());
    CToolRun run(m_dir, {"write", "--quiet", "--port", m_strPort, "image.hex"});
    EXPECT_EQ(run.Wait(), 7) << run.Out();
    EXPECT_NE(run.Out().find("ERR : データ受信エラー\n"), std::string::npos) << run.Out();
    EXPECT_NE(run.Err().find("corvanel write: the port went away during the write"),
              std::string::npos)
        << run.Err();
}

// A device file that is no serial port: the log names it (not "COM0"), stderr says why.
TEST_F(ToolConventionsTest, ADeviceThatIsNoSerialPortIsNamed) {
    m_dir.Write("image.hex", SmallImage());
    CToolRun run(m_dir, {"write", "--quiet", "--port", "/dev/null", "image.hex"});
    EXPECT_EQ(run.Wait(), 20);
    EXPECT_EQ(run.Out().rfind("ERR : /dev/nullポートに接続できません。\n", 0), 0u) << run.Out();
    EXPECT_NE(run.Err().find("cannot open /dev/null: not a serial port"), std::string::npos)
        << run.Err();
    // The record keeps the line the log showed.
    const std::vector<CJsonValue> records = RunRecords(m_dir);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].String("result_text"), "ERR : /dev/nullポートに接続できません。");
}

TEST_F(ToolConventionsTest, HistoryJsonIsOneDocumentAndNumbersStayAsTheyAre) {
    m_dir.Write("state/CorvanelGUI/runs.jsonl",
                "{\"time\":\"2026-12-16T07:40:12.345Z\",\"program\":\"corvanel\","
                "\"operation\":\"write\",\"result\":123456789012345678901,\"result_text\":\"x\","
                "\"elapsed_ms\":-5}\n"
                "{\"time\":\"2026-12-16T07:41:00.000Z\",\"program\":\"corvanel\","
                "\"operation\":\"register\",\"result\":0,\"result_text\":\"y\","
                "\"elapsed_ms\":61234}\n");
    CToolRun table(m_dir, {"history"});
    ASSERT_EQ(table.Wait(), 0) << table.Err();
    EXPECT_NE(table.Out().find("123456789012345678901 x  -0.005 s\n"), std::string::npos)
        << table.Out();
    EXPECT_NE(table.Out().find("0 y  61.234 s\n"), std::string::npos) << table.Out();

    CToolRun json(m_dir, {"history", "--json"});
    ASSERT_EQ(json.Wait(), 0);
    CJsonValue document;
    ASSERT_TRUE(ParseJson(json.Out(), document)) << json.Out();
    ASSERT_EQ(document.eKind, CJsonValue::EKind::Array);
    EXPECT_EQ(document.items.size(), 2u);

    CToolRun lines(m_dir, {"history", "--json-lines"});
    ASSERT_EQ(lines.Wait(), 0);
    EXPECT_EQ(lines.Out(), ReadFile(m_dir.Path() / "state" / "CorvanelGUI" / "runs.jsonl"));
}

}  // namespace
