// Opening on Windows through the Win32 seam: every step's failure, what is left held, the
// causes kept, the device names, and the DCB and time-outs both port objects hand the driver.

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "app/win32/WideTextWin32.h"
#include "serial/NormalModeLink.h"
#include "serial/SerialPort.h"
#include "serial/win32/SerialPortWin32.h"
#include "tests/serial/win32/FakeCommWin32.h"

namespace {

using corvanel::test::CFakeWin32Comm;
using ECall = CFakeWin32Comm::ECall;

// One failing step of an open. The cause depends on the call as well as the code:
// ERROR_ACCESS_DENIED means Busy from Open but Gone from SetTimeouts, when the port is already
// held.
struct COpenFailure {
    const char* name;
    ECall call;
    DWORD code;
    ESerialError cause;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const COpenFailure& c, std::ostream* os) {
    *os << c.name;
}

// The calls of a successful open, in order; a failure cuts the list at the failing call.
const std::vector<ECall> kSerialPortSteps{ECall::Open, ECall::GetState, ECall::SetState,
                                          ECall::GetTimeouts, ECall::SetTimeouts};
// Shorter than the port's list because the link reads neither the driver's line state nor its
// time-outs; it sets its own without looking.
const std::vector<ECall> kNormalLinkSteps{ECall::Open, ECall::SetState, ECall::SetTimeouts};

// The calls made up to and including the failing one, then the release of the handle when
// the port had been opened.
std::vector<ECall> StepsUpTo(const std::vector<ECall>& steps, ECall failing) {
    // With kSerialPortSteps, a failure at SetState gives Open, GetState, SetState, Close. A
    // failure at Open gives Open alone, as there is no handle to release.
    std::vector<ECall> made;
    for (const ECall step : steps) {
        made.push_back(step);
        if (step == failing) {
            break;
        }
    }
    if (failing != ECall::Open) {
        made.push_back(ECall::Close);
    }
    return made;
}

class SerialPortOpenFailure : public ::testing::TestWithParam<COpenFailure> {};

TEST_P(SerialPortOpenFailure, HoldsNothingAndKeepsTheCause) {
    const COpenFailure& c = GetParam();
    CFakeWin32Comm comm;
    // The port goes on calling `comm`, also from its destructor, so the fake has to be declared
    // first and outlive it.
    CSerialPort port = Win32SerialPort(comm);
    // Armed before the open; the calls ahead of the chosen one still succeed, which is what makes
    // the list of steps below meaningful.
    comm.FailNext(c.call, c.code);
    EXPECT_EQ(port.Open(12), -1);
    EXPECT_EQ(comm.m_calls, StepsUpTo(kSerialPortSteps, c.call));
    EXPECT_EQ(port.GetPort(), 0);
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.GetLastError(), c.cause);
    EXPECT_EQ(port.IsGone(), c.cause == ESerialError::Gone);
    EXPECT_EQ(port.GetLastErrorText(), SystemErrorText(c.code));
    EXPECT_EQ(port.GetLastDevice(), "\\\\.\\COM12");
    port.Close();  // harmless: nothing is closed twice
    // The one Close of the later steps was made by the failing Open itself; the explicit Close
    // above adds none.
    EXPECT_EQ(comm.Count(ECall::Close), c.call == ECall::Open ? 0 : 1);
}

// The rows cover each of the five steps. GetState is where something that opens but is no serial
// device shows itself, hence NotSerial there. Once the handle is held, codes of a vanished device
// mean Gone, not NotFound or NoDevice.
INSTANTIATE_TEST_SUITE_P(
    Steps, SerialPortOpenFailure,
    ::testing::Values(
        COpenFailure{"NoSuchPort", ECall::Open, ERROR_FILE_NOT_FOUND, ESerialError::NotFound},
        COpenFailure{"NoSuchPath", ECall::Open, ERROR_PATH_NOT_FOUND, ESerialError::NotFound},
        COpenFailure{"BadName", ECall::Open, ERROR_INVALID_NAME, ESerialError::NotFound},
        COpenFailure{"HeldByAnother", ECall::Open, ERROR_ACCESS_DENIED, ESerialError::Busy},
        COpenFailure{"Shared", ECall::Open, ERROR_SHARING_VIOLATION, ESerialError::Busy},
        COpenFailure{"NotAnswering", ECall::Open, ERROR_GEN_FAILURE, ESerialError::NoDevice},
        COpenFailure{"NotConnected", ECall::Open, ERROR_DEVICE_NOT_CONNECTED,
                     ESerialError::NoDevice},
        COpenFailure{"OutOfMemory", ECall::Open, ERROR_NOT_ENOUGH_MEMORY, ESerialError::Other},
        COpenFailure{"StateOfAFile", ECall::GetState, ERROR_INVALID_FUNCTION,
                     ESerialError::NotSerial},
        COpenFailure{"StateUnderWine", ECall::GetState, ERROR_INVALID_HANDLE,
                     ESerialError::NotSerial},
        COpenFailure{"StateUnplugged", ECall::GetState, ERROR_BAD_COMMAND, ESerialError::Gone},
        COpenFailure{"SetStateRefused", ECall::SetState, ERROR_INVALID_PARAMETER,
                     ESerialError::Other},
        COpenFailure{"SetStateRemoved", ECall::SetState, ERROR_DEVICE_REMOVED, ESerialError::Gone},
        COpenFailure{"GetTimeoutsAborted", ECall::GetTimeouts, ERROR_OPERATION_ABORTED,
                     ESerialError::Gone},
        COpenFailure{"SetTimeoutsRemovalPending", ECall::SetTimeouts, ERROR_ACCESS_DENIED,
                     ESerialError::Gone},
        COpenFailure{"SetTimeoutsRefused", ECall::SetTimeouts, ERROR_INVALID_PARAMETER,
                     ESerialError::Other}),
    [](const auto& param) { return std::string(param.param.name); });

class NormalLinkOpenFailure : public ::testing::TestWithParam<COpenFailure> {};

TEST_P(NormalLinkOpenFailure, HoldsNothingAndKeepsTheCause) {
    const COpenFailure& c = GetParam();
    CFakeWin32Comm comm;
    CNormalModeLink link = Win32NormalModeLink(comm);
    comm.FailNext(c.call, c.code);
    EXPECT_EQ(link.Open("COM7"), -1);
    // A refused SetState, for instance, must give Open, SetState, Close.
    EXPECT_EQ(comm.m_calls, StepsUpTo(kNormalLinkSteps, c.call));
    EXPECT_FALSE(link.IsOpen());
    EXPECT_EQ(link.GetLastError(), c.cause);
    EXPECT_EQ(link.GetLastErrorText(), SystemErrorText(c.code));
    EXPECT_EQ(link.GetLastDevice(), "\\\\.\\COM7");
    link.Close();
    EXPECT_EQ(comm.Count(ECall::Close), c.call == ECall::Open ? 0 : 1);
}

// There are no rows for GetState or GetTimeouts: the link never makes those calls, so a failure
// armed for them would not be met.
INSTANTIATE_TEST_SUITE_P(
    Steps, NormalLinkOpenFailure,
    ::testing::Values(
        COpenFailure{"NoSuchPort", ECall::Open, ERROR_FILE_NOT_FOUND, ESerialError::NotFound},
        COpenFailure{"HeldByAnother", ECall::Open, ERROR_ACCESS_DENIED, ESerialError::Busy},
        COpenFailure{"SetStateRefused", ECall::SetState, ERROR_INVALID_PARAMETER,
                     ESerialError::Other},
        COpenFailure{"SetStateUnplugged", ECall::SetState, ERROR_BAD_COMMAND, ESerialError::Gone},
        COpenFailure{"SetTimeoutsRemoved", ECall::SetTimeouts, ERROR_DEVICE_REMOVED,
                     ESerialError::Gone}),
    [](const auto& param) { return std::string(param.param.name); });

struct CPortName {
    int port;
    const wchar_t* device;
};

void PrintTo(const CPortName& c, std::ostream* os) {
    *os << "COM" << c.port;
}

class SerialPortName : public ::testing::TestWithParam<CPortName> {};

TEST_P(SerialPortName, OpensTheDeviceOfTheComNumber) {
    const CPortName& c = GetParam();
    CFakeWin32Comm comm;
    CSerialPort port = Win32SerialPort(comm);
    ASSERT_EQ(port.Open(c.port), 0);
    EXPECT_EQ(comm.m_strOpenedName, c.device);
    EXPECT_EQ(port.GetPort(), c.port);
    port.Close();
    // The number belongs to the open port and falls back to 0 with the close.
    EXPECT_EQ(port.GetPort(), 0);
}

// The numbers 9 and 10 stand on both sides of a border in Win32: plain names reach COM1 to COM9
// only, and from COM10 on the device prefix is required. The port uses the prefix for all of them.
INSTANTIATE_TEST_SUITE_P(
    Numbers, SerialPortName,
    ::testing::Values(CPortName{1, L"\\\\.\\COM1"}, CPortName{9, L"\\\\.\\COM9"},
                      CPortName{10, L"\\\\.\\COM10"}, CPortName{256, L"\\\\.\\COM256"}),
    [](const auto& param) { return "COM" + std::to_string(param.param.port); });

TEST(SerialOpenWin32, DeviceNamesGetTheDevicePrefixOnce) {
    CFakeWin32Comm comm;
    CSerialPort port = Win32SerialPort(comm);
    ASSERT_EQ(port.Open("COM7", 7), 0);
    EXPECT_EQ(comm.m_strOpenedName, L"\\\\.\\COM7");
    // This name has its prefix already and must not get a second one. It also carries no COM
    // number, so the caller passes 0 and GetPort gives it back although the port is open.
    ASSERT_EQ(port.Open("\\\\.\\CNCA0", 0), 0);
    EXPECT_EQ(comm.m_strOpenedName, L"\\\\.\\CNCA0");
    EXPECT_EQ(port.GetPort(), 0);

    // The link shares the fake with the port above; m_strOpenedName holds the name of the latest
    // open, whichever object made it.
    CNormalModeLink link = Win32NormalModeLink(comm);
    ASSERT_EQ(link.Open("COM12"), 0);
    EXPECT_EQ(comm.m_strOpenedName, L"\\\\.\\COM12");
    link.Close();
    ASSERT_EQ(link.Open("\\\\.\\COM3"), 0);
    EXPECT_EQ(comm.m_strOpenedName, L"\\\\.\\COM3");
}

TEST(SerialOpenWin32, NormalLinkWithoutANameOpensNothing) {
    CFakeWin32Comm comm;
    CNormalModeLink link = Win32NormalModeLink(comm);
    // The empty name is refused before the seam is reached, so the cause comes from the link
    // itself and not from a system code.
    EXPECT_EQ(link.Open(""), -1);
    EXPECT_EQ(link.GetLastError(), ESerialError::NotFound);
    EXPECT_TRUE(comm.m_calls.empty());
}

// A driver that comes with every field set otherwise: 9600 7E2, hardware and software flow
// control, DTR and RTS handshakes, odd limits and characters, errors replaced, nulls dropped.
DCB BusyDcb() {
    // Zeroed first, so that the reserved fields hold known bytes too: the tests compare whole
    // structures with memcmp.
    DCB dcb{};
    dcb.DCBlength = sizeof(DCB);
    dcb.BaudRate = CBR_9600;
    dcb.ByteSize = 7;
    dcb.Parity = EVENPARITY;
    dcb.StopBits = TWOSTOPBITS;
    dcb.fBinary = TRUE;
    dcb.fOutxCtsFlow = TRUE;
    dcb.fOutxDsrFlow = TRUE;
    dcb.fDtrControl = DTR_CONTROL_HANDSHAKE;
    dcb.fDsrSensitivity = TRUE;
    dcb.fTXContinueOnXoff = TRUE;
    dcb.fOutX = TRUE;
    dcb.fInX = TRUE;
    dcb.fErrorChar = TRUE;
    dcb.fNull = TRUE;
    dcb.fRtsControl = RTS_CONTROL_TOGGLE;
    dcb.fAbortOnError = TRUE;
    dcb.XonLim = 123;
    dcb.XoffLim = 45;
    dcb.XonChar = 0x11;
    dcb.XoffChar = 0x13;
    dcb.ErrorChar = '?';
    dcb.EofChar = 0x1A;
    dcb.EvtChar = '\n';
    return dcb;
}

TEST(SerialOpenWin32, SerialPortOpensExclusivelyAndSetsOnlyTheFrameAndTheParityCheck) {
    CFakeWin32Comm comm;
    // The fake's m_dcb is the state the driver reports before the open and, after SetState, the
    // state it was given.
    comm.m_dcb = BusyDcb();
    CSerialPort port = Win32SerialPort(comm);
    ASSERT_EQ(port.Open(5), 0);
    EXPECT_EQ(comm.m_calls, kSerialPortSteps);
    EXPECT_EQ(comm.m_dwAccess, static_cast<DWORD>(GENERIC_READ | GENERIC_WRITE));
    // No sharing: while the port is held, another open of it fails. Win32 asks for 0 here, and for
    // OPEN_EXISTING, with communications devices.
    EXPECT_EQ(comm.m_dwShareMode, 0u);
    EXPECT_EQ(comm.m_dwDisposition, static_cast<DWORD>(OPEN_EXISTING));
    EXPECT_EQ(comm.m_dwFlags, static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL));

    // Starting from the busy state makes the test strict: the five fields changed below are the
    // whole difference allowed. Flow control, handshakes, limits and special characters must come
    // through as the driver had them.
    DCB expected = BusyDcb();
    expected.BaudRate = 115200;
    expected.ByteSize = 8;
    expected.Parity = NOPARITY;
    expected.StopBits = ONESTOPBIT;
    // The check is switched on even though the frame has no parity bit; the port sets the two
    // fields separately.
    expected.fParity = TRUE;
    ASSERT_TRUE(comm.m_bStateSet);
    // One comparison covers the bit-fields and the fields not named here, so a stray change to any
    // of them fails the test.
    EXPECT_EQ(std::memcmp(&comm.m_dcb, &expected, sizeof(DCB)), 0);
    EXPECT_EQ(port.GetLineSettings().BaudRate, 115200u);
}

TEST(SerialOpenWin32, SerialPortSetsAllFiveTimeOutsAndPurgesNothing) {
    CFakeWin32Comm comm;
    // Each field starts at a value other than the one expected below, so a field the port forgot
    // to set would show.
    comm.m_timeouts = COMMTIMEOUTS{MAXDWORD, 7, 8, 9, 10};
    CSerialPort port = Win32SerialPort(comm);
    ASSERT_EQ(port.Open(5), 0);
    ASSERT_EQ(comm.m_timeoutsSet.size(), 1u);
    const COMMTIMEOUTS& set = comm.m_timeoutsSet[0];
    EXPECT_EQ(set.ReadIntervalTimeout, 10u);
    EXPECT_EQ(set.ReadTotalTimeoutMultiplier, 20u);
    // Together with the multiplier this bounds a read: 128 bytes may take 20 * 128 + 1000 = 3560
    // ms. The two zeros for writing mean that no total time-out applies to writes.
    EXPECT_EQ(set.ReadTotalTimeoutConstant, 1000u);
    EXPECT_EQ(set.WriteTotalTimeoutMultiplier, 0u);
    EXPECT_EQ(set.WriteTotalTimeoutConstant, 0u);
    EXPECT_EQ(port.GetTimeouts().ReadTotalTimeoutConstant, 1000u);
    EXPECT_TRUE(comm.m_purges.empty());
    EXPECT_TRUE(comm.m_written.empty());
}

TEST(SerialOpenWin32, NormalLinkBuildsItsLineFromNothingAndReadsWithoutWaiting) {
    CFakeWin32Comm comm;
    // The busy state is there to be ignored: none of its flow control or characters may turn up in
    // what the link sets.
    comm.m_dcb = BusyDcb();
    CNormalModeLink link = Win32NormalModeLink(comm);
    ASSERT_EQ(link.Open("COM7"), 0);
    EXPECT_EQ(comm.m_calls, kNormalLinkSteps);
    EXPECT_EQ(comm.m_dwAccess, static_cast<DWORD>(GENERIC_READ | GENERIC_WRITE));
    EXPECT_EQ(comm.m_dwShareMode, 0u);
    EXPECT_EQ(comm.m_dwDisposition, static_cast<DWORD>(OPEN_EXISTING));
    // The port passes FILE_ATTRIBUTE_NORMAL here and the link passes 0. Neither asks for
    // overlapped access, so reads and writes on both are synchronous.
    EXPECT_EQ(comm.m_dwFlags, 0u);

    DCB expected{};
    // Win32 needs DCBlength filled in and binary mode on. Everything else not named stays zero,
    // fParity included, unlike with the port.
    expected.DCBlength = sizeof(DCB);
    expected.BaudRate = 19200;
    expected.ByteSize = 8;
    expected.Parity = NOPARITY;
    expected.StopBits = ONESTOPBIT;
    expected.fBinary = TRUE;
    ASSERT_TRUE(comm.m_bStateSet);
    EXPECT_EQ(std::memcmp(&comm.m_dcb, &expected, sizeof(DCB)), 0);

    ASSERT_EQ(comm.m_timeoutsSet.size(), 1u);
    const COMMTIMEOUTS& set = comm.m_timeoutsSet[0];
    // In Win32, MAXDWORD here with both read totals at zero makes ReadFile return at once with
    // what is queued, even if that is nothing.
    EXPECT_EQ(set.ReadIntervalTimeout, MAXDWORD);
    EXPECT_EQ(set.ReadTotalTimeoutMultiplier, 0u);
    EXPECT_EQ(set.ReadTotalTimeoutConstant, 0u);
    EXPECT_EQ(set.WriteTotalTimeoutMultiplier, 0u);
    EXPECT_EQ(set.WriteTotalTimeoutConstant, 0u);
}

TEST(SerialOpenWin32, ReopeningReleasesTheFirstPortAndTheDestructorTheLast) {
    CFakeWin32Comm comm;
    {
        CSerialPort port = Win32SerialPort(comm);
        ASSERT_EQ(port.Open(4), 0);
        // Opening again without a Close must release the handle of port 4 first; that is the
        // single Close counted next.
        ASSERT_EQ(port.Open(5), 0);
        EXPECT_EQ(comm.Count(ECall::Close), 1);
        EXPECT_EQ(port.GetPort(), 5);
        port.Close();
        // The second Close finds no handle, so the count goes from 1 to 2 and not to 3.
        port.Close();
        EXPECT_EQ(comm.Count(ECall::Close), 2);
        // Left open on purpose: the end of the block runs the destructor, which makes the third
        // Close.
        ASSERT_EQ(port.Open(6), 0);
    }
    EXPECT_EQ(comm.Count(ECall::Close), 3);
    {
        CNormalModeLink link = Win32NormalModeLink(comm);
        ASSERT_EQ(link.Open("COM7"), 0);
    }
    // The link's destructor releases its handle as well, on the same counter.
    EXPECT_EQ(comm.Count(ECall::Close), 4);
}

}  // namespace
