// corvanel write against the simulator over a real pseudo-terminal: the tool runs as its own
// process, the controller in this one.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/JsonObject.h"
#include "app/Settings.h"
#include "app/Sha256.h"
#include "serial/SerialPort.h"
#include "serial/linux/ComRegistryLinux.h"
#include "sim/Simulator.h"
#include "tests/cli/ToolRun.h"
#include "tests/sim/TestSim.h"
#include "tests/support/ResultText.h"
#include "tests/support/TestSupport.h"

using corvanel::test::Taken;

namespace {

using namespace std::chrono_literals;
using corvanel::test::CTempDir;
using corvanel::test::CToolRun;
using corvanel::test::EToolOut;
using corvanel::test::ReadFile;
using corvanel::test::SmallImage;

constexpr std::uint32_t kWindowStart = 0xFFF80000u;
constexpr std::uint32_t kWindowEnd = 0xFFFFDFFFu;
constexpr const char* kStartText = "アップデートを開始します。 \nアップデート中... \n";

/// Runs a shell command; true when it ended with 0.
bool Shell(const std::string& command) {
    return std::system(command.c_str()) == 0;
}

bool HaveSrecCat() {
    return access("/usr/bin/srec_cat", X_OK) == 0;
}

class WriteEndToEndTest : public ::testing::Test {
  protected:
    void StartSim(const std::vector<std::string>& faults = {}) {
        m_pSim = corvanel::test::StartTestSim(
            {ESimMode::Update, "ideal", faults, m_dir.Path() / "ports", nullptr});
        ASSERT_NE(m_pSim, nullptr);
        m_strPort = m_pSim->PortLink(ESimMode::Update).string();
    }

    /// Random data in a few places of the window, as srec_cat writes it in `format`.
    std::filesystem::path MakeImage(const std::string& name, const std::string& format,
                                    unsigned seed) {
        std::mt19937 random(seed);
        std::string inputs;
        // Pieces at scattered offsets (some not aligned) and one at the very end of the window.
        const std::vector<std::pair<std::uint32_t, std::size_t>> pieces = {
            {0x00000, 3000}, {0x10013, 777}, {0x3FF00, 0x180}, {0x7DF00, 0x100}};
        int index = 0;
        for (const auto& [offset, length] : pieces) {
            std::string data(length, '\0');
            for (char& byte : data) {
                byte = static_cast<char>(random() & 0xFF);
            }
            const std::string piece = "piece" + std::to_string(index++) + ".bin";
            m_dir.Write(piece, data);
            char at[32];
            std::snprintf(at, sizeof at, "0x%08X", kWindowStart + offset);
            inputs += " " + (m_dir.Path() / piece).string() + " -binary -offset " + at;
        }
        const std::filesystem::path image = m_dir.Path() / name;
        EXPECT_TRUE(Shell("srec_cat" + inputs + " -o " + image.string() + " " + format));
        return image;
    }

    /// The window as srec_cat makes it of `image`: cropped, erased bytes 0xFF, from offset 0.
    std::string Oracle(const std::filesystem::path& image, const std::string& format) {
        const std::filesystem::path out = m_dir.Path() / "oracle.bin";
        EXPECT_TRUE(Shell("srec_cat " + image.string() + " " + format +
                          " -crop 0xFFF80000 0xFFFFE000 -fill 0xFF 0xFFF80000 0xFFFFE000"
                          " -offset -0xFFF80000 -o " +
                          out.string() + " -binary"));
        return ReadFile(out);
    }

    std::string Flash() const {
        const std::vector<std::uint8_t> flash = m_pSim->ReadFlash(kWindowStart, kWindowEnd);
        return std::string(flash.begin(), flash.end());
    }

    int CountTrace(const std::string& prefix) const {
        return corvanel::test::CountTrace(*m_pSim, prefix);
    }

    CTempDir m_dir;
    std::unique_ptr<CSimulator> m_pSim;
    std::string m_strPort;
};

struct CImageCase {
    const char* pszName;
    const char* pszWriteFormat;  ///< srec_cat output options
    const char* pszReadFormat;   ///< srec_cat input option
};

class WriteImageTest : public WriteEndToEndTest,
                       public ::testing::WithParamInterface<CImageCase> {};

TEST_P(WriteImageTest, FlashEqualsWhatSrecCatMakesOfTheImage) {
    if (!HaveSrecCat()) {
        GTEST_SKIP() << "srec_cat is not installed";
    }
    StartSim();
    const std::filesystem::path image = MakeImage("image.fwu", GetParam().pszWriteFormat, 33);
    CToolRun run(m_dir, {"write", "--port", m_strPort, "--quiet", image.string()});
    ASSERT_EQ(run.Wait(), 0) << run.Out() << run.Err();
    EXPECT_EQ(run.Out().rfind(std::string(kStartText) + "正常に終了しました。 \n【書込時間 : ", 0),
              0u)
        << run.Out();
    EXPECT_EQ(run.Err(), "");
    const std::string expected = Oracle(image, GetParam().pszReadFormat);
    ASSERT_EQ(expected.size(), std::size_t{kWindowEnd - kWindowStart + 1});
    EXPECT_TRUE(Flash() == expected) << "the flash differs from srec_cat's image";
}

INSTANTIATE_TEST_SUITE_P(
    Formats, WriteImageTest,
    ::testing::Values(
        CImageCase{"IntelHex32", "-intel -output_block_size=32 -address-length=4", "-intel"},
        CImageCase{"IntelHex16", "-intel -output_block_size=16 -address-length=4", "-intel"},
        CImageCase{"IntelHex64LongRecords", "-intel -output_block_size=64 -address-length=4",
                   "-intel"},
        CImageCase{"SRecordS37",
                   "-motorola -address-length=4 -disable=data-count "
                   "-execution-start-address=0xFFF80000",
                   "-motorola"},
        // srec_cat's default: a count record (S5), then the end record.
        CImageCase{"SRecordS37WithItsCount",
                   "-motorola -address-length=4 -execution-start-address=0xFFF80000", "-motorola"}),
    [](const ::testing::TestParamInfo<CImageCase>& param) { return param.param.pszName; });

struct CFaultCase {
    const char* pszName;
    std::vector<std::string> faults;
    int nExit;
    const char* pszResultLine;
    const char* pszTracePrefix = nullptr;  ///< frames of this kind the controller received ...
    int nTraceCount = 0;                   ///< ... this many times
    bool bAtLeast = false;                 ///< ... or more
};

void PrintTo(const CFaultCase& row, std::ostream* out) {
    *out << row.pszName;
}

class WriteFaultTest : public WriteEndToEndTest,
                       public ::testing::WithParamInterface<CFaultCase> {};

TEST_P(WriteFaultTest, EndsWithItsResult) {
    StartSim(GetParam().faults);
    const std::filesystem::path image = m_dir.Write("image.hex", SmallImage());
    CToolRun run(m_dir, {"write", "--port", m_strPort, "--quiet", image.string()});
    EXPECT_EQ(run.Wait(), GetParam().nExit) << run.Out() << run.Err();
    EXPECT_NE(run.Out().find(std::string(kStartText) + GetParam().pszResultLine + "\n【書込時間"),
              std::string::npos)
        << run.Out();
    if (GetParam().pszTracePrefix != nullptr) {
        if (GetParam().bAtLeast) {
            EXPECT_GE(CountTrace(GetParam().pszTracePrefix), GetParam().nTraceCount);
        } else {
            EXPECT_EQ(CountTrace(GetParam().pszTracePrefix), GetParam().nTraceCount);
        }
    }
}

const char* const kOk = "正常に終了しました。 ";
const char* const kReceiveError = "ERR : データ受信エラー";

INSTANTIATE_TEST_SUITE_P(
    Faults, WriteFaultTest,
    ::testing::Values(
        CFaultCase{"NoFault", {}, 0, kOk, "data#", 40},
        CFaultCase{
            "StoppedOnTheStartFrame", {"start:stop"}, 8, "ERR : 書き込みプロセス停止", "data#", 0},
        CFaultCase{"StoppedMidRun", {"data#7:stop"}, 8, "ERR : 書き込みプロセス停止", "end#", 0},
        CFaultCase{"OtherStatus", {"data#3:status=55"}, 7, kReceiveError, "data#", 3},
        CFaultCase{"RefusedBeyondTheBudget", {"data#5:refuse*3"}, 7, kReceiveError, "data#", 7},
        CFaultCase{"RefusedWithinTheBudget", {"data#5:refuse*2"}, 0, kOk, "data#", 42},
        CFaultCase{"BadChecksumIsSentAgain", {"data#2:badsum"}, 0, kOk, "data#", 41},
        // The rest of the split reply comes after the re-send, so it can spoil that reply too
        // (a second re-send, still within the budget).
        CFaultCase{"SplitReplyIsSentAgain", {"data#2:split=40ms@2"}, 0, kOk, "data#", 41, true},
        CFaultCase{"SingleFFAcknowledges", {"data:ff"}, 0, kOk, "data#", 40},
        CFaultCase{"StrayBytesAfterAReply", {"data#4:after=55AA"}, 0, kOk, "data#", 40},
        CFaultCase{"SlowReplyIsWaitedFor", {"start:delay=1500ms"}, 0, kOk, "start#", 1},
        CFaultCase{"MissingReplyIsSentAgain", {"data#9:noreply"}, 0, kOk, "data#", 41},
        CFaultCase{"RefusedEndFrame", {"end#1:refuse"}, 0, kOk, "end#", 2},
        CFaultCase{"HangUp", {"data#6:hangup"}, 7, kReceiveError, "end#", 0}),
    [](const ::testing::TestParamInfo<CFaultCase>& param) { return param.param.pszName; });

// --pack sends the same bytes in fewer frames, --pack=250 in fewer still: the flash is the same
// as after a write without it, and the record says which run was packed and to what size.
TEST_F(WriteEndToEndTest, APackedWriteLeavesTheSameFlashInFewerFrames) {
    if (!HaveSrecCat()) {
        GTEST_SKIP() << "srec_cat is not installed";
    }
    StartSim();
    const std::string format = "-intel -output_block_size=16 -address-length=4";
    const std::filesystem::path image = MakeImage("image.hex", format, 18);
    const std::string expected = Oracle(image, "-intel");

    CToolRun plain(m_dir, {"write", "--port", m_strPort, "--quiet", image.string()});
    ASSERT_EQ(plain.Wait(), 0) << plain.Out() << plain.Err();
    const int plainFrames = CountTrace("data#");
    EXPECT_TRUE(Flash() == expected) << "the flash differs from srec_cat's image";

    CToolRun packed(m_dir, {"write", "--pack", "--port", m_strPort, "--quiet", image.string()});
    ASSERT_EQ(packed.Wait(), 0) << packed.Out() << packed.Err();
    const int packedFrames = CountTrace("data#") - plainFrames;
    EXPECT_TRUE(Flash() == expected) << "the packed write left another flash";
    // Nearly every 16-byte record is a frame of its own; packed, a frame holds 57 bytes.
    EXPECT_GT(plainFrames, 3 * packedFrames) << plainFrames << " against " << packedFrames;

    // Up to the loader's largest data frame: the same flash again, in fewer frames still.
    CToolRun largest(m_dir,
                     {"write", "--pack=250", "--port", m_strPort, "--quiet", image.string()});
    ASSERT_EQ(largest.Wait(), 0) << largest.Out() << largest.Err();
    const int largestFrames = CountTrace("data#") - plainFrames - packedFrames;
    EXPECT_TRUE(Flash() == expected) << "the write packed to 250 bytes left another flash";
    EXPECT_LT(largestFrames, packedFrames);
    EXPECT_GT(largestFrames, 0);

    const std::vector<CJsonValue> records = corvanel::test::RunRecords(m_dir);
    ASSERT_EQ(records.size(), 3u);
    const long long packs[] = {0, 57, 250};
    for (std::size_t i = 0; i < 3; ++i) {
        const CJsonValue* packedField = records[i].Find("packed");
        ASSERT_NE(packedField, nullptr);
        EXPECT_EQ(packedField->eKind, CJsonValue::EKind::Bool);
        EXPECT_EQ(packedField->bValue, i != 0);
        EXPECT_EQ(records[i].Integer("pack"), packs[i]);
    }
    EXPECT_EQ(records[1].Integer("frames"), packedFrames + 2);  // with the start and end frames
    EXPECT_EQ(records[2].Integer("frames"), largestFrames + 2);
}

// Packing only joins short blocks: srec_cat's S3 records of up to 250 bytes go out whole, in
// as many frames as without packing, and the flash is the same.
TEST_F(WriteEndToEndTest, APackedWriteOfLongRecordsTakesNoMoreFrames) {
    StartSim();
    const std::string image = (corvanel::test::DataDir() / "cli" / "long-srecords.s37").string();
    CToolRun plain(m_dir, {"write", "--port", m_strPort, "--quiet", image});
    ASSERT_EQ(plain.Wait(), 0) << plain.Out() << plain.Err();
    const int plainFrames = CountTrace("data#");
    const std::string flash = Flash();

    CToolRun packed(m_dir, {"write", "--pack", "--port", m_strPort, "--quiet", image});
    ASSERT_EQ(packed.Wait(), 0) << packed.Out() << packed.Err();
    EXPECT_EQ(plainFrames, 5);
    EXPECT_EQ(CountTrace("data#") - plainFrames, plainFrames);
    EXPECT_TRUE(Flash() == flash) << "the packed write left another flash";
}

TEST_F(WriteEndToEndTest, RefusedImagesSendNothingAndNameTheLine) {
    StartSim();
    struct {
        std::string text;
        int nExit;
        const char* pszLine;
        const char* pszWhere;  ///< what follows the file's name on stderr
    } const cases[] = {
        {SmallImage() + "garbage\n", 4, "ERR : ファイルフォーマットエラー",
         ":43: not an Intel HEX record: it begins with character 'g', not ':'"},
        // Cut at a line end before the end record, as an interrupted copy leaves it.
        {SmallImage().substr(0, SmallImage().rfind(':')), 4, "ERR : ファイルフォーマットエラー",
         ": no end record: the file may be cut short"},
        {"", 4, "ERR : ファイルフォーマットエラー",
         ": the file is empty: there is nothing to write"},
        {":02000004FFFF"
         "FC\n:10E0000000000000000000000000000000000000"
         "10\n" +
             SmallImage(),
         13, "ERR : アドレスはROM領域です。",
         ":2: address FFFFE000 is outside the write window FFF80000-FFFFDFFF"},
        // .text and .rodata of an object file both at FFFC0000 (objcopy's Intel HEX): neither
        // record's data, nor the two ANDed as flash takes them, may be written.
        {ReadFile(corvanel::test::DataDir() / "cli" / "overlap.hex"), 4,
         "ERR : ファイルフォーマットエラー",
         ":3: address FFFC0000 was given 83 on line 2; this record gives 68"},
    };
    for (const auto& row : cases) {
        const std::filesystem::path image = m_dir.Write("refused.hex", row.text);
        CToolRun run(m_dir, {"write", "--port", m_strPort, "--quiet", image.string()});
        EXPECT_EQ(run.Wait(), row.nExit) << run.Out() << run.Err();
        EXPECT_NE(run.Out().find(std::string(kStartText) + row.pszLine + "\n"), std::string::npos)
            << run.Out();
        EXPECT_EQ(run.Err(), image.string() + row.pszWhere + "\n");
    }
    EXPECT_EQ(CountTrace("start#"), 0);
}

TEST_F(WriteEndToEndTest, MissingFileAndMissingPort) {
    StartSim();
    CToolRun noFile(m_dir, {"write", "--port", m_strPort, (m_dir.Path() / "none.fwu").string()});
    EXPECT_EQ(noFile.Wait(), 21);
    EXPECT_EQ(noFile.Out().rfind(std::string(kStartText) + "ERR : ファイルオープンエラー\n", 0), 0u)
        << noFile.Out();

    CToolRun noPort(m_dir, {"write", "--port", "COM98", "image.fwu"});
    EXPECT_EQ(noPort.Wait(), 20);
    EXPECT_EQ(noPort.Out().rfind("ERR : COM98ポートに接続できません。\n【書込時間 : 0分", 0), 0u)
        << noPort.Out();
    EXPECT_NE(noPort.Err().find("COM98"), std::string::npos) << noPort.Err();
    EXPECT_NE(noPort.Err().find("not found"), std::string::npos) << noPort.Err();
}

TEST_F(WriteEndToEndTest, PortHeldByAnotherProgramIsNamedWithItsCause) {
    StartSim();
    CSerialPort holder;
    ASSERT_EQ(holder.Open(m_strPort), 0);
    const std::filesystem::path image = m_dir.Write("image.hex", SmallImage());
    CToolRun run(m_dir, {"write", "--port", m_strPort, image.string()});
    EXPECT_EQ(run.Wait(), 20);
    EXPECT_NE(run.Err().find("in use by another program"), std::string::npos) << run.Err();
    EXPECT_NE(run.Err().find(m_strPort), std::string::npos) << run.Err();
    // The cause is said once, then what to do about it.
    const std::string err = run.Err();
    EXPECT_EQ(err.find("another program"), err.rfind("another program")) << err;
}

TEST_F(WriteEndToEndTest, RelativeDevicePathIsAPort) {
    StartSim();
    m_dir.Write("image.hex", SmallImage());
    // The tool runs in m_dir, where the simulator's port links are.
    const std::string relative =
        "./" + std::filesystem::path(m_strPort).lexically_relative(m_dir.Path()).string();
    ASSERT_EQ(relative.rfind("./ports/", 0), 0u) << relative;
    CToolRun run(m_dir, {"write", "--port", relative, "--quiet", "image.hex"});
    EXPECT_EQ(run.Wait(), 0) << run.Out() << run.Err();
    EXPECT_EQ(CountTrace("end#"), 1);
}

class WriteLogLostTest : public WriteEndToEndTest,
                         public ::testing::WithParamInterface<EToolOut> {};

// The exit status reports the write: a reader of the log that went away (`| head -c1`) or a
// full disk neither ends the write nor changes its result.
TEST_P(WriteLogLostTest, WriteGoesOnAndReportsItsResult) {
    StartSim();
    const std::filesystem::path image = m_dir.Write("image.hex", SmallImage());
    CToolRun run(m_dir, {"write", "--port", m_strPort, "--quiet", image.string()}, GetParam());
    EXPECT_EQ(run.Wait(), 0) << "signal " << run.TermSignal() << ": " << run.Err();
    EXPECT_EQ(CountTrace("data#"), 40);
    EXPECT_EQ(CountTrace("end#"), 1);
    EXPECT_NE(run.Err().find("the log could not be written"), std::string::npos) << run.Err();
}

INSTANTIATE_TEST_SUITE_P(Outputs, WriteLogLostTest,
                         ::testing::Values(EToolOut::ClosedPipe, EToolOut::DevFull),
                         [](const ::testing::TestParamInfo<EToolOut>& param) {
                             return param.param == EToolOut::ClosedPipe ? "ClosedPipe" : "DevFull";
                         });

class WriteStopSignalTest : public WriteEndToEndTest, public ::testing::WithParamInterface<int> {};

// Ctrl-C, a kill and a closed terminal all stop the write the same way.
TEST_P(WriteStopSignalTest, StopsAtTheNextFrameAndReleasesThePort) {
    // The third data frame's reply is held back long enough to interrupt the tool meanwhile.
    StartSim({"data#3:delay=1500ms"});
    const std::filesystem::path image = m_dir.Write("image.hex", SmallImage());
    CToolRun run(m_dir, {"write", "--port", m_strPort, "--quiet", image.string()});
    for (int i = 0; i < 500 && CountTrace("data#3") == 0; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(CountTrace("data#3"), 1);
    run.Signal(GetParam());
    EXPECT_EQ(run.Wait(), 12) << "signal " << run.TermSignal() << ": " << run.Out() << run.Err();
    EXPECT_NE(run.Out().find(std::string(kStartText) + "キャンセルしました。\n【書込時間"),
              std::string::npos)
        << run.Out();
    EXPECT_EQ(CountTrace("data#"), 3);
    EXPECT_EQ(CountTrace("end#"), 0);

    CSerialPort again;
    EXPECT_EQ(again.Open(m_strPort), 0) << "the port must be free after the run";
}

INSTANTIATE_TEST_SUITE_P(Signals, WriteStopSignalTest, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& param) {
                             return param.param == SIGINT    ? "Interrupt"
                                    : param.param == SIGTERM ? "Terminate"
                                                             : "HangUp";
                         });

/// Waits until the controller has received the third data frame.
void WaitForThirdDataFrame(const CSimulator& sim) {
    for (int i = 0; i < 500 && corvanel::test::CountTrace(sim, "data#3") == 0; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(corvanel::test::CountTrace(sim, "data#3"), 1);
}

// `timeout -s INT` signals the tool and then its process group: two requests microseconds
// apart are one stop request, not "Ctrl-C twice, end now".
TEST_F(WriteEndToEndTest, TwoInterruptsAMillisecondApartAreOneStopRequest) {
    StartSim({"data#3:delay=1500ms"});
    const std::filesystem::path image = m_dir.Write("image.hex", SmallImage());
    CToolRun run(m_dir, {"write", "--port", m_strPort, "--quiet", image.string()});
    WaitForThirdDataFrame(*m_pSim);
    run.Signal(SIGINT);
    std::this_thread::sleep_for(1ms);
    run.Signal(SIGINT);
    EXPECT_EQ(run.Wait(), 12) << "signal " << run.TermSignal() << ": " << run.Out() << run.Err();
    EXPECT_NE(run.Out().find("キャンセルしました。\n【書込時間"), std::string::npos) << run.Out();
    const std::vector<CJsonValue> records = corvanel::test::RunRecords(m_dir);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].Integer("result"), 12);
    EXPECT_EQ(records[0].String("result_text"), "キャンセルしました。");
}

// A stop while a reply is missing: the re-send that was due never goes out, and the record
// counts only the frames that did.
TEST_F(WriteEndToEndTest, ACancelledWriteRecordsTheFramesThatWentOut) {
    StartSim({"data#3:noreply"});
    const std::filesystem::path image = m_dir.Write("image.hex", SmallImage());
    CToolRun run(m_dir, {"write", "--port", m_strPort, "--quiet", image.string()});
    WaitForThirdDataFrame(*m_pSim);
    run.Signal(SIGTERM);
    EXPECT_EQ(run.Wait(), 12) << "signal " << run.TermSignal() << ": " << run.Out() << run.Err();
    EXPECT_EQ(CountTrace("data#"), 3);
    const std::vector<CJsonValue> records = corvanel::test::RunRecords(m_dir);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].Integer("frames"), 4);  // the start frame and three data frames
    EXPECT_EQ(records[0].Integer("resends", -1), 0);
}

// A Ctrl-C well after the stop request ends the tool at once, while the writer still waits for
// a reply: by SIGINT, as a shell expects, yet with the log's last lines and the record.
TEST_F(WriteEndToEndTest, ALaterInterruptEndsAtOnceAndIsStillRecorded) {
    StartSim({"data#3:noreply"});
    const std::filesystem::path image = m_dir.Write("image.hex", SmallImage());
    CToolRun run(m_dir, {"write", "--port", m_strPort, "--quiet", image.string()});
    WaitForThirdDataFrame(*m_pSim);
    run.Signal(SIGTERM);
    std::this_thread::sleep_for(1200ms);  // past the span that merges requests
    run.Signal(SIGINT);
    run.Wait();
    EXPECT_EQ(run.TermSignal(), SIGINT) << run.Out() << run.Err();
    const std::string out = run.Out();
    const std::size_t last = out.rfind("ERR : 書き込みを中断しました。\n【書込時間 : ");
    ASSERT_NE(last, std::string::npos) << out;
    EXPECT_EQ(out.find('\n', out.find('\n', last) + 1), out.size() - 1) << out;
    EXPECT_EQ(CountTrace("data#"), 3);

    const std::vector<CJsonValue> records = corvanel::test::RunRecords(m_dir);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].Integer("result"), 128 + SIGINT);
    EXPECT_EQ(records[0].String("result_text"), "ERR : 書き込みを中断しました。");
    EXPECT_EQ(records[0].Find("port")->String("device"), m_strPort);
    EXPECT_EQ(records[0].Find("file")->String("path"), image.string());
    // The file was read and checked before the first frame: what it was is known.
    EXPECT_EQ(records[0].Find("file")->Integer("size"),
              static_cast<std::int64_t>(SmallImage().size()));
    CSha256 hash;
    hash.Update(SmallImage().data(), SmallImage().size());
    EXPECT_EQ(records[0].Find("file")->String("sha256"), CSha256::Hex(hash.Finish()));
    EXPECT_EQ(records[0].Find("frames")->eKind, CJsonValue::EKind::Null);  // not known yet
}

TEST_F(WriteEndToEndTest, PortFromTheSettingsAndTheDefaultImage) {
    StartSim();
    // The tool's configuration folder: a registry entry for the simulator's port as COM4, and
    // the settings remembering COM4.
    const std::filesystem::path config = m_dir.Path() / "config" / "CorvanelGUI";
    CComRegistry registry(config / "ComPorts.txt");
    std::string error;
    const int com = Taken(registry.AddManual(m_strPort, "Stage Controller Usb Cdc Port"), error);
    ASSERT_GT(com, 0) << error;
    const CStatus written = WriteComPort(config / "BrindlecastFV01.033.ini", com);
    ASSERT_TRUE(written) << written.Text();
    m_dir.Write("BrindlecastFV01.033.fwu", SmallImage());

    CToolRun run(m_dir, {"write", "--quiet"});
    EXPECT_EQ(run.Wait(), 0) << run.Out() << run.Err();
    EXPECT_EQ(CountTrace("data#"), 40);
    EXPECT_EQ(CountTrace("end#"), 1);
}

}  // namespace
