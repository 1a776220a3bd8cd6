// corvanel write against the simulator, on what befalls the image file itself: a file that is
// no regular file, and a file changed while the write runs.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "app/JsonObject.h"
#include "serial/SerialPort.h"
#include "sim/Simulator.h"
#include "tests/cli/ToolRun.h"
#include "tests/sim/TestSim.h"
#include "tests/support/RecordBuilder.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace std::chrono_literals;
using namespace corvanel::test;

constexpr std::uint32_t kWindowStart = 0xFFF80000u;
constexpr std::uint32_t kWindowEnd = 0xFFFFDFFFu;
constexpr const char* kStartText = "アップデートを開始します。 \nアップデート中... \n";

class WriteImageFileTest : public ::testing::Test {
  protected:
    void StartSim(const std::vector<std::string>& faults = {}) {
        m_pSim = corvanel::test::StartTestSim(
            {ESimMode::Update, "ideal", faults, m_dir.Path() / "ports", nullptr});
        ASSERT_NE(m_pSim, nullptr);
        m_strPort = m_pSim->PortLink(ESimMode::Update).string();
    }

    std::vector<std::uint8_t> Flash() const { return m_pSim->ReadFlash(kWindowStart, kWindowEnd); }

    int CountTrace(const std::string& prefix) const {
        return corvanel::test::CountTrace(*m_pSim, prefix);
    }

    CTempDir m_dir;
    std::unique_ptr<CSimulator> m_pSim;
    std::string m_strPort;
};

// ---- what is no regular file ----

struct CNotAFileCase {
    const char* pszName;
    const char* pszPath;  ///< a folder "folder" is made in the test's folder
    const char* pszWhy;   ///< what stderr says after "cannot open 'PATH': "
};

class WriteNotAFileTest : public WriteImageFileTest,
                          public ::testing::WithParamInterface<CNotAFileCase> {};

// Refused as a file that cannot be opened, said as inspect says it, and nothing is sent.
// (A FIFO is no longer among them: it is read as standard input is, below.)
TEST_P(WriteNotAFileTest, IsAnOpenErrorAndThePortIsFreed) {
    StartSim();
    std::filesystem::create_directory(m_dir.Path() / "folder");
    const std::string path = GetParam().pszPath;
    CToolRun run(m_dir, {"write", "--port", m_strPort, "--quiet", path});
    // Far beyond what the refusal takes: only a tool stuck for good gets there.
    const int exit = run.WaitFor(30s);
    ASSERT_NE(exit, CToolRun::kStillRunning) << "write is stuck on " << path;
    EXPECT_EQ(exit, 21);
    EXPECT_EQ(run.Out().rfind(std::string(kStartText) + "ERR : ファイルオープンエラー\n", 0), 0u)
        << run.Out();
    EXPECT_EQ(run.Err(), "corvanel write: cannot open '" + path + "': " + GetParam().pszWhy + "\n");
    EXPECT_EQ(CountTrace("start#"), 0);
    CSerialPort again;
    EXPECT_EQ(again.Open(m_strPort), 0) << "the port must be free after the run";
}

INSTANTIATE_TEST_SUITE_P(
    Files, WriteNotAFileTest,
    ::testing::Values(CNotAFileCase{"DevZero", "/dev/zero",
                                    "it is a character device, not an image file"},
                      CNotAFileCase{"Folder", "folder", "it is a folder"},
                      CNotAFileCase{"Missing", "missing.hex", "no such file"}),
    [](const ::testing::TestParamInfo<CNotAFileCase>& param) { return param.param.pszName; });

// A FIFO given by its path (as a shell's <(...) gives one) is read whole before the port is
// opened, then written like any file and recorded under its own name.
TEST_F(WriteImageFileTest, AnImageFromAFifoIsReadWholeBeforeThePortIsOpened) {
    StartSim();
    const std::filesystem::path fifo = m_dir.Path() / "image.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    CToolRun run(m_dir, {"write", "--port", m_strPort, "--quiet", fifo.string()});
    // The tool waits for the FIFO's writer, the port still free.
    int writer = -1;
    for (int i = 0; i < 3000 && writer < 0; ++i) {
        writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);  // once it reads
        if (writer < 0) {
            ASSERT_EQ(run.WaitFor(std::chrono::milliseconds(10)), CToolRun::kStillRunning)
                << run.Out() << run.Err();
        }
    }
    ASSERT_GE(writer, 0) << "the tool never opened the FIFO";
    {
        CSerialPort free;
        EXPECT_EQ(free.Open(m_strPort), 0) << "the port is opened before the image is read";
    }
    const std::string image = SmallImage();
    ASSERT_EQ(write(writer, image.data(), image.size()), static_cast<ssize_t>(image.size()));
    close(writer);
    EXPECT_EQ(run.Wait(), 0) << run.Out() << run.Err();
    EXPECT_EQ(CountTrace("data#"), 40);
    const std::vector<CJsonValue> records = RunRecords(m_dir);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].Find("file")->String("path"), fifo.string());
    EXPECT_EQ(records[0].Find("file")->Integer("size"), static_cast<std::int64_t>(image.size()));
}

// ---- a file changed during the write ----

constexpr int kRecords = 1500;  // about 66 KB of text: far more than one read of the reader
constexpr std::size_t kRecordBytes = 16;

std::uint8_t DataByte(int record, std::size_t at, std::uint8_t salt) {
    return static_cast<std::uint8_t>(record * 7 + static_cast<int>(at) + salt);
}

// kRecords records of 16 bytes from the start of the window on; `salt` changes the data, not
// the size of the file.
std::string Image(std::uint8_t salt) {
    std::string text = IntelHexBase(0x04, 0xFFF8) + "\r\n";
    for (int i = 0; i < kRecords; ++i) {
        std::vector<std::uint8_t> data(kRecordBytes);
        for (std::size_t b = 0; b < kRecordBytes; ++b) {
            data[b] = DataByte(i, b, salt);
        }
        text += IntelHexData(static_cast<std::uint16_t>(static_cast<std::size_t>(i) * kRecordBytes),
                             data) +
                "\r\n";
    }
    return text + IntelHexEnd() + "\r\n";
}

// The window as Image(salt) leaves it: its data from the start, erased bytes after.
std::vector<std::uint8_t> FlashOf(std::uint8_t salt) {
    std::vector<std::uint8_t> flash(std::size_t{kWindowEnd - kWindowStart} + 1, 0xFF);
    for (int i = 0; i < kRecords; ++i) {
        for (std::size_t b = 0; b < kRecordBytes; ++b) {
            flash[static_cast<std::size_t>(i) * kRecordBytes + b] = DataByte(i, b, salt);
        }
    }
    return flash;
}

enum class EChange {
    RewrittenInPlace,  ///< other data, same size, modification time put back
    CutShort,          ///< cut in the middle of a line
    Appended,          ///< one more record, in the window, and another end record
};

void Change(const std::filesystem::path& image, EChange change) {
    struct stat status {};
    ASSERT_EQ(stat(image.c_str(), &status), 0);
    switch (change) {
        case EChange::RewrittenInPlace: {
            const std::string other = Image(0x5A);
            const int file = open(image.c_str(), O_WRONLY);
            ASSERT_GE(file, 0);
            ASSERT_EQ(pwrite(file, other.data(), other.size(), 0),
                      static_cast<ssize_t>(other.size()));
            close(file);
            const timespec times[2] = {status.st_atim, status.st_mtim};
            ASSERT_EQ(utimensat(AT_FDCWD, image.c_str(), times, 0), 0);
            break;
        }
        case EChange::CutShort:
            std::filesystem::resize_file(image, static_cast<std::uintmax_t>(status.st_size) / 2);
            break;
        case EChange::Appended: {
            const std::string more = IntelHexBase(0x04, 0xFFFF) + "\r\n" +
                                     IntelHexData(0x0000, CountingBytes(16)) + "\r\n" +
                                     IntelHexEnd() + "\r\n";
            const int file = open(image.c_str(), O_WRONLY | O_APPEND);
            ASSERT_GE(file, 0);
            ASSERT_EQ(write(file, more.data(), more.size()), static_cast<ssize_t>(more.size()));
            close(file);
            break;
        }
    }
}

void PrintTo(EChange change, std::ostream* out) {
    *out << (change == EChange::RewrittenInPlace ? "RewrittenInPlace"
             : change == EChange::CutShort       ? "CutShort"
                                                 : "Appended");
}

class ImageChangedDuringWriteTest : public WriteImageFileTest,
                                    public ::testing::WithParamInterface<EChange> {};

TEST_P(ImageChangedDuringWriteTest, FlashHoldsTheImageAsItWasChecked) {
    // The third data frame's reply is held back, so the file is changed while the write runs.
    StartSim({"data#3:delay=1500ms"});
    const std::filesystem::path image = m_dir.Write("image.hex", Image(0));
    CToolRun run(m_dir, {"write", "--port", m_strPort, "--quiet", image.string()});
    for (int i = 0; i < 500 && CountTrace("data#3") == 0; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(CountTrace("data#3"), 1);
    Change(image, GetParam());

    EXPECT_EQ(run.Wait(), 0) << run.Out() << run.Err();
    EXPECT_EQ(run.Out().rfind(std::string(kStartText) + "正常に終了しました。 \n", 0), 0u)
        << run.Out();
    EXPECT_TRUE(Flash() == FlashOf(0)) << "the flash is not the image that was checked";
}

INSTANTIATE_TEST_SUITE_P(Changes, ImageChangedDuringWriteTest,
                         ::testing::Values(EChange::RewrittenInPlace, EChange::CutShort,
                                           EChange::Appended),
                         [](const ::testing::TestParamInfo<EChange>& param) {
                             return ::testing::PrintToString(param.param);
                         });

TEST_F(WriteImageFileTest, AnImageThatCannotBeCopiedIsAnOpenErrorAndNothingIsSent) {
    StartSim();
    const std::filesystem::path image = m_dir.Write("image.hex", Image(0));
    const std::string dir = m_dir.Path().string();
    // Files of a few KiB at most: the private copy of the 66 KB image fails part way, as on a
    // full disk. The signal the limit raises is ignored, so the copy's write fails instead.
    const std::string script =
        "cd '" + dir + "' && XDG_CONFIG_HOME='" + dir + "/config' && XDG_STATE_HOME='" + dir +
        "/state' && export XDG_CONFIG_HOME XDG_STATE_HOME && trap '' XFSZ && ulimit -f 8 && "
        "exec '" +
        (BinDir() / "cli" / "corvanel").string() + "' write --port '" + m_strPort + "' --quiet '" +
        image.string() + "' </dev/null >'" + dir + "/out' 2>'" + dir + "/err'";
    EXPECT_EQ(RunProgram({"/bin/sh", "-c", script}), 21) << ReadFile(m_dir.Path() / "err");
    EXPECT_EQ(ReadFile(m_dir.Path() / "out")
                  .rfind(std::string(kStartText) + "ERR : ファイルオープンエラー\n", 0),
              0u)
        << ReadFile(m_dir.Path() / "out");
    EXPECT_EQ(CountTrace("start#"), 0);
    CSerialPort again;
    EXPECT_EQ(again.Open(m_strPort), 0) << "the port must be free after the run";
}

}  // namespace
