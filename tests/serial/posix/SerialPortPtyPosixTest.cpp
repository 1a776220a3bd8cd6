// CSerialPort against a real pseudo-terminal: the settings it leaves on the device, data
// both ways, the real time-outs, exclusivity and hang-up.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <ostream>
#include <string>
#include <thread>

#include "serial/SerialPort.h"
#include "serial/posix/IoPosix.h"
#include "serial/posix/SerialPortPosix.h"
#include "tests/serial/posix/PtyPairPosix.h"
#include "tests/support/TestSupport.h"

namespace {

using corvanel::test::CPtyPair;
using corvanel::test::WaitUntil;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Each test gets its own pseudo-terminal, with CSerialPort on the slave side and the test playing
// the device on the other. The descriptor from Spy() looks at the same terminal without going
// through the port, so settings are checked as the device holds them.
class SerialPortPty : public ::testing::Test {
  protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test runs on a pair that
    // could not be set up.
    void SetUp() override { ASSERT_TRUE(m_pty.Ok()) << m_pty.Error(); }

    // A port whose COM numbers all resolve to this test's pseudo-terminal.
    CSerialPort MakePort() {
        // The resolver ignores the number, so COM 5 and COM 6 name the same device. It also
        // captures the fixture, so a port made here must not outlive it.
        return PosixSerialPort(SystemPosixIo(), [this](int) { return m_pty.SlavePath(); });
    }

    // An empty result can mean a time-out (0) or a failure (-1); m_nLast keeps the count that
    // tells them apart.
    std::string ReadText(CSerialPort& port, int length) {
        std::string buffer(static_cast<std::size_t>(length), '\0');
        const int n = port.Read(reinterpret_cast<std::uint8_t*>(buffer.data()), length);
        m_nLast = n;
        return n > 0 ? buffer.substr(0, static_cast<std::size_t>(n)) : std::string();
    }

    CPtyPair m_pty;
    int m_nLast = 0;
};

// All 256 byte values: raw mode must pass CR, LF, XON, XOFF, ^C and NUL untouched.
std::string AllBytes() {
    std::string bytes;
    // The counter is an int because a char cannot reach 256 and the loop would not end.
    for (int i = 0; i < 256; ++i) {
        bytes.push_back(static_cast<char>(i));
    }
    return bytes;
}

TEST_F(SerialPortPty, OpenLeavesTheDeviceRaw115200With8N1) {
    // Opened by path, so no number needs resolving and the resolver may be null.
    CSerialPort port = PosixSerialPort(SystemPosixIo(), nullptr);
    ASSERT_EQ(port.Open(m_pty.SlavePath()), 0) << port.GetLastErrorText();
    termios t{};
    ASSERT_EQ(tcgetattr(m_pty.Spy(), &t), 0);
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B115200));
    EXPECT_EQ(cfgetispeed(&t), static_cast<speed_t>(B115200));
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB), 0u);
    EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL | INLCR | ISTRIP), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    // With VMIN and VTIME both 0 the driver does not wait for input: a read returns at once with
    // what is queued, and the waiting has to be done outside it.
    EXPECT_EQ(t.c_cc[VMIN], 0);
    EXPECT_EQ(t.c_cc[VTIME], 0);
}

// `before` is both the state put on the device ahead of Open and the state expected after it.
struct CFlowCase {
    const char* name;
    tcflag_t before;
};

// GoogleTest finds this by argument-dependent lookup; without it a failing case would be shown as
// raw bytes.
void PrintTo(const CFlowCase& c, std::ostream* os) {
    *os << c.name;
}

class SerialPortPtyFlow : public SerialPortPty, public ::testing::WithParamInterface<CFlowCase> {};

TEST_P(SerialPortPtyFlow, HardwareFlowControlAndHangUpOnCloseStayAsTheDeviceHadThem) {
    termios t{};
    ASSERT_EQ(tcgetattr(m_pty.Spy(), &t), 0);
    // Both bits are cleared before the case's own are set, so the start does not depend on the
    // terminal's defaults. For "Rtscts" the device then has CRTSCTS on and HUPCL off, and Open may
    // change neither.
    t.c_cflag = (t.c_cflag & ~static_cast<tcflag_t>(CRTSCTS | HUPCL)) | GetParam().before;
    ASSERT_EQ(tcsetattr(m_pty.Spy(), TCSANOW, &t), 0);
    CSerialPort port = PosixSerialPort(SystemPosixIo(), nullptr);
    ASSERT_EQ(port.Open(m_pty.SlavePath()), 0);
    ASSERT_EQ(tcgetattr(m_pty.Spy(), &t), 0);
    EXPECT_EQ(t.c_cflag & (CRTSCTS | HUPCL), GetParam().before);
}

INSTANTIATE_TEST_SUITE_P(Flags, SerialPortPtyFlow,
                         ::testing::Values(CFlowCase{"Neither", 0}, CFlowCase{"Rtscts", CRTSCTS},
                                           CFlowCase{"Hupcl", HUPCL},
                                           CFlowCase{"Both", CRTSCTS | HUPCL}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(SerialPortPty, BytesGoBothWaysUntouched) {
    CSerialPort port = MakePort();
    ASSERT_EQ(port.Open(5), 0);
    const std::string bytes = AllBytes();

    // The length is passed explicitly because the data holds a NUL byte, which would cut a C
    // string short.
    ASSERT_EQ(port.Write(reinterpret_cast<const std::uint8_t*>(bytes.data()), 256), 256);
    EXPECT_EQ(m_pty.Receive(256), bytes);

    ASSERT_TRUE(m_pty.Send(bytes));
    // All 256 bytes must be queued before the read starts; a pause in their delivery could
    // otherwise end the read early with only part of them.
    ASSERT_TRUE(WaitUntil([&] { return m_pty.SlaveWaiting() == 256; }));
    EXPECT_EQ(ReadText(port, 256), bytes);
}

TEST_F(SerialPortPty, ReadWithNothingComingReturnsZeroNotBeforeItsDeadline) {
    CSerialPort port = MakePort();
    ASSERT_EQ(port.Open(5), 0);
    const auto start = steady_clock::now();
    std::uint8_t byte = 0;
    EXPECT_EQ(port.Read(&byte, 1), 0);
    // One byte gives 1000 + 20 * 1 = 1020 ms. Only the lower bound is checked, since a loaded
    // machine may wake the thread later.
    EXPECT_GE(steady_clock::now() - start, milliseconds(1020));
    EXPECT_TRUE(port.IsOpen());
}

TEST_F(SerialPortPty, PauseInTheMiddleEndsTheReadEarly) {
    CSerialPort port = MakePort();
    ASSERT_EQ(port.Open(5), 0);
    std::thread device([&] {
        m_pty.Send("abc");
        // 50 ms is well over the 10 ms gap that ends a reply by default and well under the total
        // deadline for 10 bytes, 1200 ms, so it is the gap that ends the first read.
        std::this_thread::sleep_for(milliseconds(50));
        m_pty.Send("def");
    });
    const std::string first = ReadText(port, 10);
    // Joining first makes sure "def" has been sent before the second read asks for it.
    device.join();
    EXPECT_EQ(first, "abc");
    EXPECT_EQ(ReadText(port, 10), "def");
}

TEST_F(SerialPortPty, ReadContinueTakesTheRestOfAReply) {
    CSerialPort port = MakePort();
    ASSERT_EQ(port.Open(5), 0);
    ASSERT_TRUE(m_pty.Send("head+tail"));
    ASSERT_TRUE(WaitUntil([&] { return m_pty.SlaveWaiting() == 9; }));
    // This read ends because its 5 bytes are complete, which leaves the 4 bytes of "tail" queued
    // for ReadContinue.
    EXPECT_EQ(ReadText(port, 5), "head+");
    std::uint8_t rest[16] = {};
    ASSERT_EQ(port.ReadContinue(rest, 16), 4);
    EXPECT_EQ(std::string(rest, rest + 4), "tail");
    // Silence is reported as 0, not as a failure.
    EXPECT_EQ(port.ReadContinue(rest, 16), 0);
}

TEST_F(SerialPortPty, DiscardInputDropsWhatWaits) {
    CSerialPort port = MakePort();
    ASSERT_EQ(port.Open(5), 0);
    ASSERT_TRUE(m_pty.Send("stale"));
    // Without this wait, bytes delivered after the discard would survive it and turn up in front
    // of "new".
    ASSERT_TRUE(WaitUntil([&] { return m_pty.SlaveWaiting() == 5; }));
    port.DiscardInput();
    EXPECT_EQ(m_pty.SlaveWaiting(), 0);
    ASSERT_TRUE(m_pty.Send("new"));
    EXPECT_EQ(ReadText(port, 3), "new");
}

TEST_F(SerialPortPty, SecondOpenerIsRefusedWhileThePortIsHeld) {
    CSerialPort first = MakePort();
    ASSERT_EQ(first.Open(5), 0);
    int exclusive = 0;
    ASSERT_EQ(ioctl(m_pty.Spy(), TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 1);

    CSerialPort second = MakePort();
    // The number differs but the device is the same, so the refusal comes from the device being
    // held and not from the number being in use.
    EXPECT_EQ(second.Open(6), -1);
    EXPECT_EQ(second.GetLastError(), ESerialError::Busy);
    EXPECT_EQ(second.GetLastDevice(), m_pty.SlavePath());
    EXPECT_EQ(second.GetPort(), 0);

    // The refused opener took nothing from the holder.
    ASSERT_EQ(first.Write(reinterpret_cast<const std::uint8_t*>("ok"), 2), 2);
    EXPECT_EQ(m_pty.Receive(2), "ok");

    first.Close();
    ASSERT_EQ(ioctl(m_pty.Spy(), TIOCGEXCL, &exclusive), 0);
    // Exclusive mode belongs to the terminal, not to one descriptor, and can outlive a close while
    // another descriptor keeps the terminal open. A 0 here shows that Close took it back.
    EXPECT_EQ(exclusive, 0);
    EXPECT_EQ(second.Open(6), 0);
    // The successful open also clears the Busy left by the refused one.
    EXPECT_EQ(second.GetLastError(), ESerialError::None);
}

TEST_F(SerialPortPty, HangUpBeforeTheReadFailsIt) {
    CSerialPort port = MakePort();
    ASSERT_EQ(port.Open(5), 0);
    m_pty.HangUp();
    std::uint8_t buffer[8];
    EXPECT_EQ(port.Read(buffer, 8), -1);
    EXPECT_EQ(port.GetLastError(), ESerialError::Gone);
    // A lost device does not close the port by itself; the owner still has to call Close.
    EXPECT_TRUE(port.IsOpen());
    port.Close();
    EXPECT_FALSE(port.IsOpen());
}

// Two of eight bytes arrive and then the line drops: the read must report -1 and not the two bytes
// it already has.
TEST_F(SerialPortPty, HangUpDuringTheReadFailsIt) {
    CSerialPort port = MakePort();
    ASSERT_EQ(port.Open(5), 0);
    std::thread device([&] {
        m_pty.Send("ab");
        std::this_thread::sleep_for(milliseconds(5));
        m_pty.HangUp();
    });
    CCommTimeouts timeouts;
    timeouts.ReadIntervalTimeout = 0;  // only the hang-up may end this read
    port.SetTimeouts(timeouts);
    std::uint8_t buffer[8];
    const int result = port.Read(buffer, 8);
    device.join();
    EXPECT_EQ(result, -1);
    EXPECT_EQ(port.GetLastError(), ESerialError::Gone);
}

TEST_F(SerialPortPty, CloseTwiceAndGetPort) {
    CSerialPort port = MakePort();
    EXPECT_EQ(port.GetPort(), 0);
    ASSERT_EQ(port.Open(12), 0);
    EXPECT_EQ(port.GetPort(), 12);
    port.Close();
    EXPECT_EQ(port.GetPort(), 0);
    port.Close();
    // A second Close changes nothing and reports nothing.
    EXPECT_EQ(port.GetPort(), 0);
    // The device is free again after the close.
    ASSERT_EQ(port.Open(m_pty.SlavePath(), 3), 0);
    // When a path is opened, the number comes from the second argument.
    EXPECT_EQ(port.GetPort(), 3);
}

TEST_F(SerialPortPty, MissingDeviceIsNotFoundAndHoldsNothing) {
    corvanel::test::CTempDir dir;
    // A path inside a new temporary directory is missing on every machine, whatever serial devices
    // are plugged in.
    const std::string missing = (dir.Path() / "ttyACM99").string();
    CSerialPort port = PosixSerialPort(SystemPosixIo(), [&](int) { return missing; });
    EXPECT_EQ(port.Open(99), -1);
    EXPECT_EQ(port.GetPort(), 0);
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.GetLastError(), ESerialError::NotFound);
    // The device is named even though it could not be opened, so a caller can say what was
    // missing.
    EXPECT_EQ(port.GetLastDevice(), missing);
    port.Close();
    EXPECT_EQ(port.GetPort(), 0);
}

TEST_F(SerialPortPty, FileThatIsNoTerminalIsRefusedAndLeftUnlocked) {
    corvanel::test::CTempDir dir;
    const auto file = dir.Write("not-a-tty", "x");
    CSerialPort port = PosixSerialPort(SystemPosixIo(), nullptr);
    EXPECT_EQ(port.Open(file.string(), 1), -1);
    EXPECT_EQ(port.GetLastError(), ESerialError::NotSerial);
    EXPECT_EQ(port.GetPort(), 0);
    // flock locks belong to an open file description, so this separate open would be refused the
    // exclusive lock if the failed Open had left one behind.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    ::close(fd);
}

}  // namespace
