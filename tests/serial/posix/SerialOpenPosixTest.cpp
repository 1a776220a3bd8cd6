// Opening through the system-call seam: every step's failure, what is left held, the causes
// kept, and the line settings both port objects apply.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ostream>
#include <string>

#include "serial/NormalModeLink.h"
#include "serial/SerialPort.h"
#include "serial/posix/SerialPortPosix.h"
#include "tests/serial/posix/FakeIoPosix.h"

namespace {

using corvanel::test::CFakePosixIo;
using ECall = CFakePosixIo::ECall;

constexpr const char* kDevice = "/dev/ttyACM7";

// Counts requests made, whether or not they succeeded, since the fake records them before failing
// them.
int Count(const std::vector<unsigned long>& requests, unsigned long request) {
    return static_cast<int>(std::count(requests.begin(), requests.end(), request));
}

// One way for a step of opening to fail, and what the port object must make of it. A row uses
// either `call` or, when it is not 0, `ioctlRequest`.
struct COpenFailure {
    const char* name;
    ECall call;  // the failing call (ignored when ioctlRequest is set)
    unsigned long ioctlRequest;
    int err;
    ESerialError cause;     // None: the open succeeds anyway
    bool descriptorOpened;  // the failure came after open() succeeded
};

void PrintTo(const COpenFailure& c, std::ostream* os) {
    *os << c.name;
}

// Runs each row against both port objects. A test builds its object, calls Inject, opens, and then
// checks what was released through the records of m_io.
class OpenFailure : public ::testing::TestWithParam<COpenFailure> {
  protected:
    // Has to run before Open, because the fault waits in the fake's queue for the matching call.
    void Inject() {
        const COpenFailure& c = GetParam();
        if (c.ioctlRequest != 0) {
            m_io.FailIoctl(c.ioctlRequest, c.err);
        } else {
            m_io.FailNext(c.call, c.err);
        }
    }
    void ExpectNothingHeld(ESerialError cause) {
        const COpenFailure& c = GetParam();
        // A descriptor that was opened is closed again, and exclusivity taken is given back.
        EXPECT_EQ(m_io.m_nCloses, c.descriptorOpened ? 1 : 0);
        // A TIOCEXCL that failed is in the record but took nothing, so it needs no TIOCNXCL. When
        // TcGetAttr fails, one request is matched by one release; in the ExclEio row, 1 - 1 leaves
        // 0 releases expected.
        EXPECT_EQ(Count(m_io.m_ioctls, TIOCNXCL),
                  Count(m_io.m_ioctls, TIOCEXCL) - (c.ioctlRequest == TIOCEXCL ? 1 : 0));
        EXPECT_EQ(cause, c.cause);
    }

    CFakePosixIo m_io;
};

TEST_P(OpenFailure, SerialPortHoldsNothingAndKeepsTheCause) {
    const COpenFailure& c = GetParam();
    CSerialPort port = PosixSerialPort(m_io, [](int) { return std::string(kDevice); });
    Inject();
    const int result = port.Open(12);
    // Tolerated failures end here: the port is open and rightly holds its descriptor, so the
    // release checks do not apply.
    if (c.cause == ESerialError::None) {
        EXPECT_EQ(result, 0);
        EXPECT_EQ(port.GetPort(), 12);
        return;
    }
    EXPECT_EQ(result, -1);
    EXPECT_EQ(port.GetPort(), 0);
    EXPECT_FALSE(port.IsOpen());
    ExpectNothingHeld(port.GetLastError());
    // The text must be that of the failing step, whatever the clean-up calls do afterwards.
    EXPECT_EQ(port.GetLastErrorText(), std::string(std::strerror(c.err)));
    EXPECT_EQ(port.GetLastDevice(), kDevice);
    port.Close();  // harmless: nothing is closed twice
    EXPECT_EQ(m_io.m_nCloses, c.descriptorOpened ? 1 : 0);
}

TEST_P(OpenFailure, NormalModeLinkHoldsNothingAndKeepsTheCause) {
    const COpenFailure& c = GetParam();
    // No resolver is needed, as a device path is opened as it stands.
    CNormalModeLink link = PosixNormalModeLink(m_io, nullptr);
    Inject();
    const int result = link.Open(kDevice);
    if (c.cause == ESerialError::None) {
        EXPECT_EQ(result, 0);
        return;
    }
    EXPECT_EQ(result, -1);
    EXPECT_FALSE(link.IsOpen());
    ExpectNothingHeld(link.GetLastError());
    EXPECT_EQ(link.GetLastDevice(), kDevice);
}

// The cause depends on the step as well as on errno: ENOTTY from TIOCEXCL is let pass, while from
// TcGetAttr it means that the device is not a serial port. EWOULDBLOCK from flock means that
// someone else holds the lock, hence Busy, whereas ENOLCK is only Other. In the TIOCEXCL rows
// ECall::Open is a filler that Inject does not use. The names become part of the test names, so
// they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Steps, OpenFailure,
    ::testing::Values(
        COpenFailure{"OpenEnoent", ECall::Open, 0, ENOENT, ESerialError::NotFound, false},
        COpenFailure{"OpenEnxio", ECall::Open, 0, ENXIO, ESerialError::NoDevice, false},
        COpenFailure{"OpenEnodev", ECall::Open, 0, ENODEV, ESerialError::NoDevice, false},
        COpenFailure{"OpenEacces", ECall::Open, 0, EACCES, ESerialError::Permission, false},
        COpenFailure{"OpenEperm", ECall::Open, 0, EPERM, ESerialError::Permission, false},
        COpenFailure{"OpenEbusy", ECall::Open, 0, EBUSY, ESerialError::Busy, false},
        COpenFailure{"OpenEmfile", ECall::Open, 0, EMFILE, ESerialError::Other, false},
        COpenFailure{"FlockHeld", ECall::Flock, 0, EWOULDBLOCK, ESerialError::Busy, true},
        COpenFailure{"FlockEnolck", ECall::Flock, 0, ENOLCK, ESerialError::Other, true},
        COpenFailure{"ExclEnottyIsTolerated", ECall::Open, TIOCEXCL, ENOTTY, ESerialError::None,
                     true},
        COpenFailure{"ExclEinvalIsTolerated", ECall::Open, TIOCEXCL, EINVAL, ESerialError::None,
                     true},
        COpenFailure{"ExclEio", ECall::Open, TIOCEXCL, EIO, ESerialError::Gone, true},
        COpenFailure{"NotATerminal", ECall::TcGetAttr, 0, ENOTTY, ESerialError::NotSerial, true},
        COpenFailure{"SetAttrEio", ECall::TcSetAttr, 0, EIO, ESerialError::Gone, true},
        COpenFailure{"SetAttrEinval", ECall::TcSetAttr, 0, EINVAL, ESerialError::Other, true}),
    [](const auto& param) { return std::string(param.param.name); });

// Each call is interrupted once, so its second attempt goes through. The EINTR must not be left
// behind as the last error.
TEST(SerialOpen, InterruptedOpenAndLockAreRetried) {
    CFakePosixIo io;
    io.FailNext(ECall::Open, EINTR);
    io.FailNext(ECall::Flock, EINTR);
    io.FailNext(ECall::TcSetAttr, EINTR);
    CSerialPort port = PosixSerialPort(io, nullptr);
    EXPECT_EQ(port.Open(kDevice, 4), 0);
    EXPECT_EQ(port.GetLastError(), ESerialError::None);
}

// O_NONBLOCK keeps open from waiting for a carrier, O_NOCTTY keeps the device from becoming the
// controlling terminal, and LOCK_NB makes a held lock fail at once instead of waiting.
TEST(SerialOpen, OpensNonBlockingWithoutControllingTerminalAndLocksExclusively) {
    CFakePosixIo io;
    CSerialPort port = PosixSerialPort(io, nullptr);
    ASSERT_EQ(port.Open(kDevice, 4), 0);
    EXPECT_EQ(io.m_strOpenedPath, kDevice);
    const int wanted = O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    // Compared under the mask, so further flags would not fail the test.
    EXPECT_EQ(io.m_nOpenFlags & wanted, wanted);
    EXPECT_EQ(io.m_nFlockOp, LOCK_EX | LOCK_NB);
    EXPECT_EQ(Count(io.m_ioctls, TIOCEXCL), 1);
    port.Close();
    // The second Close must reach neither close nor TIOCNXCL again, as the counts of 1 below show.
    port.Close();
    EXPECT_EQ(io.m_nCloses, 1);
    EXPECT_EQ(Count(io.m_ioctls, TIOCNXCL), 1);
}

TEST(SerialOpen, ReopeningReleasesTheFirstDevice) {
    CFakePosixIo io;
    CSerialPort port = PosixSerialPort(io, nullptr);
    ASSERT_EQ(port.Open(kDevice, 4), 0);
    ASSERT_EQ(port.Open("/dev/ttyACM8", 5), 0);
    // The one close is that of the first device, as the second is still open here. The count has
    // to show it, because the fake hands out the same descriptor for both opens.
    EXPECT_EQ(io.m_nCloses, 1);
    EXPECT_EQ(port.GetPort(), 5);
}

TEST(SerialOpen, DestructorCloses) {
    // The fake is declared outside both scopes because the port objects use it while they are
    // being destroyed. Each closes its descriptor once, which makes 2.
    CFakePosixIo io;
    {
        CSerialPort port = PosixSerialPort(io, nullptr);
        ASSERT_EQ(port.Open(kDevice, 4), 0);
    }
    {
        CNormalModeLink link = PosixNormalModeLink(io, nullptr);
        ASSERT_EQ(link.Open(kDevice), 0);
    }
    EXPECT_EQ(io.m_nCloses, 2);
}

TEST(SerialOpen, ComNumberGoesThroughTheResolver) {
    CFakePosixIo io;
    int asked = 0;
    CSerialPort port = PosixSerialPort(io, [&](int n) {
        asked = n;
        return std::string("/dev/ttyUSB3");
    });
    ASSERT_EQ(port.Open(12), 0);
    EXPECT_EQ(asked, 12);
    EXPECT_EQ(io.m_strOpenedPath, "/dev/ttyUSB3");
    EXPECT_EQ(port.GetPort(), 12);
    port.Close();
    // 0 stands for no port, here after Close and elsewhere after a failed open.
    EXPECT_EQ(port.GetPort(), 0);
}

TEST(SerialOpen, UnknownComNumberIsNotFoundWithTheResolversReason) {
    CFakePosixIo io;
    CSerialPort port = PosixSerialPort(io, [](int) {
        return CResult<std::string>(ECause::NotFound, "COM9 is not in the registry");
    });
    EXPECT_EQ(port.Open(9), -1);
    EXPECT_EQ(port.GetPort(), 0);
    EXPECT_EQ(port.GetLastError(), ESerialError::NotFound);
    EXPECT_EQ(port.GetLastErrorText(), "COM9 is not in the registry");
    // There is no path to report, so the device is named after the number asked for.
    EXPECT_EQ(port.GetLastDevice(), "COM9");
    // No fault is queued, so any open tried would have succeeded and been counted; 0 shows that
    // the failure came before the system call.
    EXPECT_EQ(io.m_nOpens, 0);
}

TEST(SerialOpen, NormalModeLinkResolvesNamesButNotPaths) {
    CFakePosixIo io;
    std::string asked;
    CNormalModeLink link =
        PosixNormalModeLink(io, [&](const std::string& name) -> CResult<std::string> {
            asked = name;
            if (name == "COM7") {
                return std::string("/dev/ttyACM1");
            }
            return CStatus(ECause::NotFound, "no such port");
        });
    ASSERT_EQ(link.Open("COM7"), 0);
    EXPECT_EQ(io.m_strOpenedPath, "/dev/ttyACM1");
    link.Close();

    // Emptied so that the check below can tell that the resolver was not asked at all; otherwise
    // COM7 would still be in it.
    asked.clear();
    ASSERT_EQ(link.Open("/dev/pts/9"), 0);
    EXPECT_EQ(asked, "");
    EXPECT_EQ(io.m_strOpenedPath, "/dev/pts/9");
    link.Close();

    EXPECT_EQ(link.Open("COM8"), -1);
    EXPECT_EQ(link.GetLastError(), ESerialError::NotFound);
    EXPECT_EQ(link.GetLastDevice(), "COM8");
    EXPECT_EQ(link.GetLastErrorText(), "no such port");
    // An empty name is refused as NotFound just like an unknown one.
    EXPECT_EQ(link.Open(""), -1);
    EXPECT_EQ(link.GetLastError(), ESerialError::NotFound);
}

// A device that comes with every flag a terminal can have: cooked input, echo, signals,
// output processing, software and hardware flow control, 7E2, odd read time-outs.
termios BusyTerminal() {
    termios t{};
    t.c_iflag = ICRNL | IXON | IXOFF | IXANY | ISTRIP | INLCR | IGNCR | BRKINT | INPCK;
    t.c_oflag = OPOST | ONLCR;
    t.c_cflag = CS7 | PARENB | CSTOPB | CRTSCTS | HUPCL;
    t.c_lflag = ICANON | ECHO | ECHOE | ISIG | IEXTEN;
    // Neither value is 0, so a test can tell whether an open has cleared them or kept them. In the
    // same way, 9600 below is the speed of neither port object.
    t.c_cc[VMIN] = 5;
    t.c_cc[VTIME] = 3;
    cfsetispeed(&t, B9600);
    cfsetospeed(&t, B9600);
    return t;
}

// Checks only what both port objects must set. CRTSCTS, HUPCL, VMIN and VTIME are left to the
// callers, since the two objects treat some of them differently.
void ExpectRaw8N1(const termios& t, speed_t speed) {
    EXPECT_EQ(t.c_iflag & (ICRNL | IXON | IXOFF | IXANY | ISTRIP | INLCR | IGNCR | BRKINT), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    // CSIZE is a field of several bits, so its whole value is compared; a test for non-zero would
    // accept CS7 too.
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB), 0u);
    EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
    EXPECT_EQ(cfgetospeed(&t), speed);
    EXPECT_EQ(cfgetispeed(&t), speed);
}

TEST(SerialOpen, SerialPortIsRaw115200KeepingHardwareFlowAndHangUp) {
    CFakePosixIo io;
    io.m_termios = BusyTerminal();
    CSerialPort port = PosixSerialPort(io, nullptr);
    ASSERT_EQ(port.Open(kDevice, 1), 0);
    ASSERT_TRUE(io.m_bTermiosSet);
    ExpectRaw8N1(io.m_termios, B115200);
    // Both flags come from BusyTerminal, so finding them here means that the open carried them
    // over.
    EXPECT_EQ(io.m_termios.c_cflag & (CRTSCTS | HUPCL), static_cast<tcflag_t>(CRTSCTS | HUPCL));
    // With VMIN and VTIME both 0 a read returns at once with whatever is there, so the terminal
    // itself does no waiting.
    EXPECT_EQ(io.m_termios.c_cc[VMIN], 0);
    EXPECT_EQ(io.m_termios.c_cc[VTIME], 0);
    EXPECT_EQ(port.GetLineSettings().BaudRate, 115200u);
    EXPECT_EQ(port.GetTimeouts().ReadIntervalTimeout, 10u);
    EXPECT_EQ(port.GetTimeouts().ReadTotalTimeoutMultiplier, 20u);
    EXPECT_EQ(port.GetTimeouts().ReadTotalTimeoutConstant, 1000u);
    EXPECT_EQ(port.GetTimeouts().WriteTotalTimeoutConstant, 0u);
}

// The other half of the test above: starting without the two flags shows that the port keeps the
// device's choice and does not switch them on itself.
TEST(SerialOpen, SerialPortLeavesFlowControlOffWhenTheDeviceHadItOff) {
    CFakePosixIo io;
    io.m_termios = BusyTerminal();
    io.m_termios.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS | HUPCL);
    CSerialPort port = PosixSerialPort(io, nullptr);
    ASSERT_EQ(port.Open(kDevice, 1), 0);
    EXPECT_EQ(io.m_termios.c_cflag & (CRTSCTS | HUPCL), 0u);
}

TEST(SerialOpen, NormalModeLinkIsRaw19200WithoutFlowControlAndOwnReadTimeOuts) {
    CFakePosixIo io;
    io.m_termios = BusyTerminal();
    CNormalModeLink link = PosixNormalModeLink(io, nullptr);
    ASSERT_EQ(link.Open(kDevice), 0);
    // Some values below are the same as before the open, so this makes sure that settings were
    // written at all.
    ASSERT_TRUE(io.m_bTermiosSet);
    ExpectRaw8N1(io.m_termios, B19200);
    // Unlike the serial port, the link clears hardware flow control even when the device came with
    // it on.
    EXPECT_EQ(io.m_termios.c_cflag & CRTSCTS, 0u);
    EXPECT_EQ(io.m_termios.c_cflag & HUPCL, static_cast<tcflag_t>(HUPCL));
    // 5 and 3 are BusyTerminal's values: the link leaves the read time-outs alone where the serial
    // port sets both to 0.
    EXPECT_EQ(io.m_termios.c_cc[VMIN], 5);
    EXPECT_EQ(io.m_termios.c_cc[VTIME], 3);
}

}  // namespace
