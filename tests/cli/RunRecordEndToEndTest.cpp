// The run record as the tools leave it: one record per write and per registration, with the
// fields of each kind; a record that cannot be written leaves the run's result alone; and
// corvanel history shows them.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/JsonObject.h"
#include "app/Sha256.h"
#include "sim/SimPorts.h"
#include "sim/Simulator.h"
#include "tests/cli/ToolRun.h"
#include "tests/sim/TestSim.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace std::chrono_literals;
using corvanel::test::CTempDir;
using corvanel::test::CToolRun;
using corvanel::test::ReadFile;
using corvanel::test::SmallImage;
using corvanel::test::StartTestSim;

// Runs the real tool as a separate process and then reads back what it left in the test's own
// temporary folder. Tests that need a controller call StartSim first; the others rely on a port
// that leads nowhere, which fails fast and is still recorded.
class RunRecordEndToEndTest : public ::testing::Test {
  protected:
    // The simulator gets the fixture's own registry, so a COM number it is given there can be
    // found by the tool that Run starts.
    void StartSim(ESimMode mode, const std::vector<std::string>& faults = {}) {
        m_pSim = StartTestSim({mode, "ideal", faults, m_dir.Path() / "ports", &m_registry});
        ASSERT_NE(m_pSim, nullptr);
    }
    // Blocks until the tool has ended, then replaces both captured outputs, so m_strOut and
    // m_strErr describe the latest run alone. Check them before the next call.
    int Run(const std::vector<std::string>& args) {
        CToolRun run(m_dir, args);
        const int status = run.Wait();
        m_strOut = run.Out();
        m_strErr = run.Err();
        return status;
    }
    /// The records so far, parsed.
    std::vector<CJsonValue> Records() const { return corvanel::test::RunRecords(m_dir); }

    CTempDir m_dir;
    // Built from m_dir, so it has to be declared after it. m_pSim is handed this object's address
    // and comes later still, so the simulator is destroyed first, then the registry, then the
    // folder.
    CSimComRegistry m_registry{m_dir.Path() / "config" / "CorvanelGUI" / "ComPorts.txt"};
    std::unique_ptr<CSimulator> m_pSim;
    std::string m_strOut;
    std::string m_strErr;
};

TEST_F(RunRecordEndToEndTest, AWriteRecordsItsPortFileDigestFramesAndResult) {
    StartSim(ESimMode::Update);
    const std::string image = SmallImage();
    const std::filesystem::path file = m_dir.Write("image.fwu", image);
    // The number is handed out at run time, so the test asks for it instead of assuming one.
    const int com = m_pSim->ComNumber(ESimMode::Update);
    ASSERT_EQ(Run({"write", "--quiet", "--port", "COM" + std::to_string(com), file.string()}), 0)
        << m_strErr;

    const std::vector<CJsonValue> records = Records();
    // Fatal on purpose: records[0] below would be out of bounds if nothing had been recorded.
    ASSERT_EQ(records.size(), 1u);
    const CJsonValue& record = records[0];
    EXPECT_EQ(record.String("program"), "corvanel");
    EXPECT_EQ(record.String("operation"), "write");
    EXPECT_EQ(record.Find("port")->Integer("com"), com);
    // The port was named by its COM number, yet the record also holds the device path it led to.
    EXPECT_EQ(record.Find("port")->String("device"), m_pSim->PortLink(ESimMode::Update).string());
    EXPECT_EQ(record.Find("file")->String("path"), file.string());
    EXPECT_EQ(record.Find("file")->Integer("size"), static_cast<std::int64_t>(image.size()));
    // The digest is worked out from the bytes in memory, so the recorded one is compared with what
    // was meant to be written.
    CSha256 hash;
    hash.Update(image.data(), image.size());
    EXPECT_EQ(record.Find("file")->String("sha256"), CSha256::Hex(hash.Finish()));
    EXPECT_EQ(record.Integer("frames"), 42);  // start, 40 data frames of 16 bytes, end
    EXPECT_EQ(record.Integer("resends"), 0);
    // The -1 is the value for a missing field. Without it, an absent result could pass for the
    // expected 0.
    EXPECT_EQ(record.Integer("result", -1), 0);
    EXPECT_EQ(record.String("result_text"), "正常に終了しました。");
    EXPECT_GE(record.Integer("elapsed_ms", -1), 0);
    // The clock reading differs from run to run, so only the length of the text is checked.
    EXPECT_EQ(record.String("time").size(), 24u);
}

TEST_F(RunRecordEndToEndTest, FailedWritesAreRecordedWithTheirResult) {
    m_dir.Write("image.fwu", SmallImage());
    // No simulator is running yet, so COM77 leads nowhere. The image does exist, which leaves the
    // port as the cause of the 20.
    ASSERT_EQ(Run({"write", "--quiet", "--port", "COM77", "image.fwu"}), 20);
    StartSim(ESimMode::Update);
    // Here the port is good and the file is missing, the reverse of the run before. The port is
    // given by its path this time, not by a COM number.
    ASSERT_EQ(Run({"write", "--quiet", "--port", m_pSim->PortLink(ESimMode::Update).string(),
                   "missing.fwu"}),
              21);
    const std::vector<CJsonValue> records = Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].Integer("result"), 20);
    EXPECT_EQ(records[0].String("result_text"), "ERR : COM77ポートに接続できません。");
    EXPECT_EQ(records[0].Find("port")->Integer("com"), 77);
    // The run failed before a frame could go out, so the count must be there and be zero.
    EXPECT_EQ(records[0].Integer("frames", -1), 0);
    EXPECT_EQ(records[1].Integer("result"), 21);
    EXPECT_EQ(records[1].String("result_text"), "ERR : ファイルオープンエラー");
    // With no file to read there is no digest. The key is still written, with null as its value:
    // Find's result is dereferenced here, so the test counts on the key being present.
    EXPECT_EQ(records[1].Find("file")->Find("sha256")->eKind, CJsonValue::EKind::Null);
}

TEST_F(RunRecordEndToEndTest, ARegistrationRecordsTheVersions) {
    StartSim(ESimMode::Normal);
    const int com = m_pSim->ComNumber(ESimMode::Normal);
    ASSERT_EQ(Run({"register", "--port", "COM" + std::to_string(com)}), 0) << m_strErr;
    const std::vector<CJsonValue> records = Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].String("operation"), "register");
    EXPECT_EQ(records[0].Find("port")->Integer("com"), com);
    EXPECT_EQ(records[0].String("version_read"), "01.032");
    EXPECT_EQ(records[0].String("version_written"), "01.033");
    EXPECT_EQ(records[0].Integer("result", -1), 0);
    EXPECT_EQ(records[0].String("result_text"),
              "ファームウェアバージョンの変更が正常に終了しました。");
    EXPECT_GE(records[0].Integer("elapsed_ms"), 5000);  // the waits of a change
}

// The controller's answer is kept byte for byte, a 0xFF too, and history shows that byte.
TEST_F(RunRecordEndToEndTest, AVersionThatIsNotUtf8IsKeptByteForByte) {
    // The doubled backslash passes the four characters \xff to the simulator as text, and its
    // fault rule turns them into the single byte 0xFF. The reply is thus 01.0, that byte, then 3.
    StartSim(ESimMode::Normal, {"FV_FR:reply=01.0\\xff3"});
    ASSERT_EQ(Run({"register", "--port", m_pSim->PortLink(ESimMode::Normal).string()}), 0)
        << m_strErr;
    const std::vector<CJsonValue> records = Records();
    ASSERT_EQ(records.size(), 1u);
    // The literal is split because a hex escape takes every hex digit that follows: "\xff3" would
    // be read as one value too large for a char.
    EXPECT_EQ(records[0].String("version_read"),
              "01.0\xff"
              "3");
    ASSERT_EQ(Run({"history"}), 0);
    // History prints the byte as the visible text \xff, so the search looks for a backslash and
    // three characters, not for the raw byte.
    EXPECT_NE(m_strOut.find("version 01.0\\xff3 -> 01.033"), std::string::npos) << m_strOut;
}

TEST_F(RunRecordEndToEndTest, ARecordThatCannotBeWrittenLeavesTheResultAlone) {
    // A plain file takes the name of the state folder, so the folders that should hold the record
    // cannot be made beneath it.
    m_dir.Write("state", "a file where the state folder should be");
    StartSim(ESimMode::Update);
    m_dir.Write("image.fwu", SmallImage());
    EXPECT_EQ(Run({"write", "--quiet", "--port", m_pSim->PortLink(ESimMode::Update).string(),
                   "image.fwu"}),
              0);
    EXPECT_NE(m_strErr.find("the run was not recorded"), std::string::npos) << m_strErr;
    // The result still goes to standard output, while the trouble with the record is reported on
    // standard error.
    EXPECT_NE(m_strOut.find("正常に終了しました。"), std::string::npos);
}

// What went wrong with the run is said first, the record's own trouble after it, by write and
// register alike.
TEST_F(RunRecordEndToEndTest, TheRunIsExplainedBeforeTheRecordsTrouble) {
    m_dir.Write("state", "a file where the state folder should be");
    m_dir.Write("image.fwu", SmallImage());
    const std::string missing = (m_dir.Path() / "no-such-port").string();
    // Both commands get the same missing port, so each has two things to report: its own failure
    // and the record that could not be written.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"write", "--quiet", "--port", missing, "image.fwu"},
          std::vector<std::string>{"register", "--port", missing}}) {
        EXPECT_EQ(Run(args), 20) << m_strErr;
        const std::size_t cause = m_strErr.find("cannot open");
        const std::size_t record = m_strErr.find("the run was not recorded");
        ASSERT_NE(cause, std::string::npos) << m_strErr;
        // Must come before the comparison: a message that was not found gives npos, the largest
        // value, and the order check would then pass by mistake.
        ASSERT_NE(record, std::string::npos) << m_strErr;
        EXPECT_LT(cause, record) << args[0] << ":\n" << m_strErr;
    }
}

// A record cut short by a full disk leaves a torn last line: the next run's record is still
// whole, and history shows it.
TEST_F(RunRecordEndToEndTest, ARecordAfterATornLineIsWholeInTheHistory) {
    m_dir.Write("image.fwu", SmallImage());
    ASSERT_EQ(Run({"write", "--quiet", "--port", "COM71", "image.fwu"}), 20);
    const std::filesystem::path file = m_dir.Path() / "state" / "CorvanelGUI" / "runs.jsonl";
    const std::string whole = ReadFile(file);
    // Leaves one good line followed by the first half of a copy of it. A 300-byte line would be
    // followed by 150 bytes with no newline, so the next record must not simply be joined on to
    // them.
    m_dir.Write("state/CorvanelGUI/runs.jsonl", whole + whole.substr(0, whole.size() / 2));
    ASSERT_EQ(Run({"write", "--quiet", "--port", "COM72", "image.fwu"}), 20);
    EXPECT_EQ(m_strErr.find("not recorded"), std::string::npos) << m_strErr;

    ASSERT_EQ(Run({"history"}), 0);
    const std::size_t first = m_strOut.find("ERR : COM71ポートに接続できません。");
    const std::size_t torn = m_strOut.find("(a record that cannot be read)");
    const std::size_t last = m_strOut.find("ERR : COM72ポートに接続できません。");
    // Checking the last position is enough for all three. If it is a real position, then first <
    // torn < last means the other two were found as well.
    ASSERT_NE(last, std::string::npos) << m_strOut;
    EXPECT_LT(first, torn) << m_strOut;
    EXPECT_LT(torn, last) << m_strOut;
}

TEST_F(RunRecordEndToEndTest, HistoryShowsTheLastRuns) {
    m_dir.Write("image.fwu", SmallImage());
    EXPECT_EQ(Run({"history"}), 0);  // nothing recorded yet
    EXPECT_EQ(m_strOut, "");
    EXPECT_EQ(m_strErr, "corvanel history: no run has been recorded yet (the record is " +
                            (m_dir.Path() / "state" / "CorvanelGUI" / "runs.jsonl").string() +
                            ")\n");
    // These writes are meant to fail, each naming its own port, so the ports serve as labels for
    // telling the records apart. The exit status is of no interest here.
    for (int port : {71, 72, 73}) {
        Run({"write", "--quiet", "--port", "COM" + std::to_string(port), "image.fwu"});
    }
    ASSERT_EQ(Run({"history", "-n", "2"}), 0);
    EXPECT_EQ(m_strOut.find("COM71"), std::string::npos);
    // The older run comes first. A missing COM73 would give npos and pass here, which the next
    // check rules out.
    EXPECT_LT(m_strOut.find("COM72"), m_strOut.find("COM73"));
    EXPECT_NE(m_strOut.find("ERR : COM73ポートに接続できません。"), std::string::npos);
    ASSERT_EQ(Run({"history", "--json-lines"}), 0);
    std::size_t lines = 0;
    // Steps from one line start to the next. For "{}\n{}\n" the position goes 0, 3, 6, and 6 is
    // the size, which ends the loop after two lines.
    for (std::size_t at = 0; at < m_strOut.size(); at = m_strOut.find('\n', at) + 1) {
        CJsonValue value;
        EXPECT_TRUE(ParseJson(m_strOut.substr(at, m_strOut.find('\n', at) - at), value));
        ++lines;
    }
    // Without -n all three runs are shown, including COM71, which the limit of 2 had left out.
    EXPECT_EQ(lines, 3u);
    EXPECT_EQ(m_strErr, "");
    EXPECT_EQ(Run({"history", "-n", "0"}), 2);
    EXPECT_EQ(Run({"history", "--bogus"}), 2);
    // Two ways of output at once are a mistake, not "the last one wins".
    EXPECT_EQ(Run({"history", "--json", "--json-lines"}), 2);
    EXPECT_EQ(m_strOut, "");
    EXPECT_NE(m_strErr.find("--json and --json-lines"), std::string::npos) << m_strErr;
    EXPECT_EQ(Run({"history", "--json-lines", "--json"}), 2);
    // Repeating the same choice is no contradiction, so it is accepted.
    EXPECT_EQ(Run({"history", "--json", "--json"}), 0);
}

// One command to be stopped at its start. The mode also selects the command: Update runs write,
// any other mode runs register.
struct CEarlyStopCase {
    const char* pszName;
    ESimMode eMode;
    std::vector<std::string> args;  ///< after the port
    std::string strOut;             ///< the log
    const char* pszResultText;
    const char* pszTraceOfTheFirstStep;  ///< what the controller would have received first
};

// The fixture already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class RunRecordEarlyStopTest : public RunRecordEndToEndTest,
                               public ::testing::WithParamInterface<CEarlyStopCase> {};

// A stop request that comes as the tool starts, before it has done anything: the tool takes
// it (here it was sent before the tool ran at all and held back by a blocked mask, as a
// starting program may leave it), touches no port, and ends cancelled, logged and recorded.
TEST_P(RunRecordEarlyStopTest, EndsCancelledBeforeThePortIsTouched) {
    const CEarlyStopCase& c = GetParam();
    StartSim(c.eMode);
    m_dir.Write("image.fwu", SmallImage());
    std::vector<std::string> args = {c.eMode == ESimMode::Update ? "write" : "register", "--port",
                                     m_pSim->PortLink(c.eMode).string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    CToolRun run(m_dir, args, corvanel::test::EToolOut::File, {},
                 corvanel::test::EToolStart::StopSignalsBlocked);
    // Sent at once, with no wait for the tool to be ready. Since the signal is blocked it stays
    // pending; unblocked, its default action could end the process before it had set up any
    // handling.
    run.Signal(SIGTERM);
    EXPECT_EQ(run.Wait(), 12) << "signal " << run.TermSignal() << ": " << run.Err();
    EXPECT_EQ(run.Out(), c.strOut);
    EXPECT_EQ(run.Err(), "");
    // The simulator's own trace is the proof that the port was left alone: not even the command's
    // first message arrived.
    EXPECT_EQ(corvanel::test::CountTrace(*m_pSim, c.pszTraceOfTheFirstStep), 0);
    const std::vector<CJsonValue> records = Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].Integer("result"), 12);
    EXPECT_EQ(records[0].String("result_text"), c.pszResultText);
    // The port is recorded although the run never used it.
    EXPECT_EQ(records[0].Find("port")->String("device"), m_pSim->PortLink(c.eMode).string());
}

// The case name becomes the end of the test's name, as in
// Commands/RunRecordEarlyStopTest.EndsCancelledBeforeThePortIsTouched/Write, so it must be unique
// and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Commands, RunRecordEarlyStopTest,
    ::testing::Values(CEarlyStopCase{"Write",
                                     ESimMode::Update,
                                     {"--quiet", "image.fwu"},
                                     "キャンセルしました。\n【書込時間 : 0分0秒】\n",
                                     "キャンセルしました。",
                                     "start#"},
                      CEarlyStopCase{"Register",
                                     ESimMode::Normal,
                                     {},
                                     "バージョン登録変更開始...\n"
                                     "バージョン登録変更をキャンセルしました。\n",
                                     "バージョン登録変更をキャンセルしました。",
                                     "\"MODE?"}),
    [](const ::testing::TestParamInfo<CEarlyStopCase>& param) { return param.param.pszName; });

}  // namespace
