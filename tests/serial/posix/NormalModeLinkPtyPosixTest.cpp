// CNormalModeLink against a real pseudo-terminal: settings, the bytes-waiting count, the
// non-blocking read of exactly those bytes, and exclusivity shared with CSerialPort.

#include <gtest/gtest.h>
#include <termios.h>

#include <string>

#include "serial/NormalModeLink.h"
#include "serial/SerialPort.h"
#include "serial/posix/IoPosix.h"
#include "serial/posix/SerialPortPosix.h"
#include "tests/serial/posix/PtyPairPosix.h"

namespace {

using corvanel::test::CPtyPair;
using corvanel::test::WaitUntil;

// Each test gets its own pseudo-terminal. The link opens the slave by path, while the test works
// through the master and the spy descriptor, which was open before the link could claim the
// device.
class NormalModeLinkPty : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(m_pty.Ok()) << m_pty.Error(); }

    // The resolver knows only COM7 and answers other names with an empty path, which the link
    // reports as NotFound. It captures the fixture, so the link must not outlive it; the tests
    // keep it as a local variable.
    CNormalModeLink MakeLink() {
        return PosixNormalModeLink(SystemPosixIo(), [this](const std::string& name) {
            return name == "COM7" ? m_pty.SlavePath() : std::string();
        });
    }

    CPtyPair m_pty;
};

// Terminal settings belong to the device and not to a descriptor. What is set through the spy is
// therefore what the link finds on opening, and what the link sets can be read back through the
// spy.
TEST_F(NormalModeLinkPty, OpensAt19200WithEveryFlowControlOffAndReadTimeOutsUntouched) {
    termios t{};
    ASSERT_EQ(tcgetattr(m_pty.Spy(), &t), 0);
    t.c_cflag |= CRTSCTS;
    t.c_iflag |= IXON | IXOFF;
    t.c_cc[VMIN] = 4;
    t.c_cc[VTIME] = 2;
    ASSERT_EQ(tcsetattr(m_pty.Spy(), TCSANOW, &t), 0);

    CNormalModeLink link = MakeLink();
    ASSERT_EQ(link.Open("COM7"), 0) << link.GetLastErrorText();
    ASSERT_EQ(tcgetattr(m_pty.Spy(), &t), 0);
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B19200));
    EXPECT_EQ(cfgetispeed(&t), static_cast<speed_t>(B19200));
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | IXANY | ICRNL), 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    // Still the 4 and 2 set before the open, so the link has kept the device's own values.
    EXPECT_EQ(t.c_cc[VMIN], 4);
    EXPECT_EQ(t.c_cc[VTIME], 2);
}

TEST_F(NormalModeLinkPty, ReadsExactlyTheBytesWaiting) {
    CNormalModeLink link = MakeLink();
    ASSERT_EQ(link.Open(m_pty.SlavePath()), 0);
    EXPECT_EQ(link.BytesWaiting(), 0);
    std::uint8_t buffer[32] = {};
    // Nothing there: the read does not wait (the device's VMIN would otherwise block it).
    EXPECT_EQ(link.ReadExactly(buffer, 8), 0);

    ASSERT_TRUE(m_pty.Send("01.032\r\nREST"));
    // Waits for the bytes to reach the slave's queue before reading: 8 for the line with its CR LF
    // and 4 for REST make 12.
    ASSERT_TRUE(WaitUntil([&] { return link.BytesWaiting() == 12; }));
    ASSERT_EQ(link.ReadExactly(buffer, 8), 8);
    EXPECT_EQ(std::string(buffer, buffer + 8), "01.032\r\n");
    // What was not asked for stays queued for the next reply.
    EXPECT_EQ(link.BytesWaiting(), 4);
    ASSERT_EQ(link.ReadExactly(buffer, link.BytesWaiting()), 4);
    EXPECT_EQ(std::string(buffer, buffer + 4), "REST");
    EXPECT_EQ(link.BytesWaiting(), 0);
}

TEST_F(NormalModeLinkPty, WritesCommandsAsTheyAre) {
    CNormalModeLink link = MakeLink();
    ASSERT_EQ(link.Open("COM7"), 0);
    // 12 characters and CR LF make 14 bytes. Were output processing on with ONLCR, the LF would go
    // out as CR LF and the received text would differ.
    const std::string command = "FV_FS:01.033\r\n";
    ASSERT_EQ(link.Write(reinterpret_cast<const std::uint8_t*>(command.data()),
                         static_cast<int>(command.size())),
              14);
    EXPECT_EQ(m_pty.Receive(14), command);
}

// Two objects in one process can shut each other out because a flock lock belongs to the open file
// description, not to the process.
TEST_F(NormalModeLinkPty, ExclusiveAgainstTheSerialPortBothWays) {
    CSerialPort port = PosixSerialPort(SystemPosixIo(), nullptr);
    ASSERT_EQ(port.Open(m_pty.SlavePath(), 3), 0);
    CNormalModeLink link = MakeLink();
    EXPECT_EQ(link.Open("COM7"), -1);
    EXPECT_EQ(link.GetLastError(), ESerialError::Busy);
    EXPECT_FALSE(link.IsOpen());
    port.Close();

    ASSERT_EQ(link.Open("COM7"), 0);
    EXPECT_EQ(port.Open(m_pty.SlavePath(), 3), -1);
    EXPECT_EQ(port.GetLastError(), ESerialError::Busy);
    link.Close();
    // A second Close must do no harm: the port can take the device afterwards.
    link.Close();
    EXPECT_EQ(port.Open(m_pty.SlavePath(), 3), 0);
}

TEST_F(NormalModeLinkPty, UnknownNameAndClosedLink) {
    CNormalModeLink link = MakeLink();
    EXPECT_EQ(link.Open("COM8"), -1);
    EXPECT_EQ(link.GetLastError(), ESerialError::NotFound);
    EXPECT_EQ(link.GetLastDevice(), "COM8");
    std::uint8_t buffer[4] = {};
    // A closed link answers -1, which keeps it apart from an open link with nothing waiting, which
    // answers 0.
    EXPECT_EQ(link.BytesWaiting(), -1);
    EXPECT_EQ(link.ReadExactly(buffer, 4), -1);
    EXPECT_EQ(link.Write(buffer, 4), -1);
}

}  // namespace
