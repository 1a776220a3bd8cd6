// CSerialPort and CNormalModeLink on Windows, reading and writing through the Win32 seam on a
// device with a virtual clock: the time-outs each read hands the driver and what the read
// then takes, and the failures of an open port. Nothing here waits for real time.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "app/win32/WideTextWin32.h"
#include "serial/NormalModeLink.h"
#include "serial/SerialPort.h"
#include "serial/win32/SerialPortWin32.h"
#include "tests/serial/win32/FakeCommWin32.h"

// For the time-outs the driver was given: found by argument-dependent lookup, so next to the
// type, in the global namespace.
static bool operator==(const COMMTIMEOUTS& a, const COMMTIMEOUTS& b) {
    // The Win32 structure has no comparison of its own, and EXPECT_EQ on the recorded vectors
    // needs one. All five fields count.
    return a.ReadIntervalTimeout == b.ReadIntervalTimeout &&
           a.ReadTotalTimeoutMultiplier == b.ReadTotalTimeoutMultiplier &&
           a.ReadTotalTimeoutConstant == b.ReadTotalTimeoutConstant &&
           a.WriteTotalTimeoutMultiplier == b.WriteTotalTimeoutMultiplier &&
           a.WriteTotalTimeoutConstant == b.WriteTotalTimeoutConstant;
}

// Prints the fields in the order of the initialisers below, so a failure shows {10, 20, 1000, 0,
// 0} and can be compared by eye.
static void PrintTo(const COMMTIMEOUTS& t, std::ostream* os) {
    *os << "{" << t.ReadIntervalTimeout << ", " << t.ReadTotalTimeoutMultiplier << ", "
        << t.ReadTotalTimeoutConstant << ", " << t.WriteTotalTimeoutMultiplier << ", "
        << t.WriteTotalTimeoutConstant << "}";
}

namespace {

using corvanel::test::CFakeWin32Comm;
using ECall = CFakeWin32Comm::ECall;
using std::chrono::milliseconds;
using namespace std::string_literals;

// What Open sets: at most 10 ms between two bytes, and 20 ms for each byte asked plus 1000 ms for
// the whole read.
constexpr COMMTIMEOUTS kOrdinary{10, 20, 1000, 0, 0};
// A special form in Win32: with MAXDWORD in the first two fields, ReadFile returns at once if
// bytes are queued, and otherwise waits up to the constant, here 10 ms, for the first byte to
// come.
constexpr COMMTIMEOUTS kGapOnly{MAXDWORD, MAXDWORD, 10, 0, 0};

// Opens COM3 on a fake with a virtual clock. The helpers return the bytes as text and keep the raw
// result in m_nLastResult, because an empty text stands for both 0 and -1.
class SerialReadWin32 : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(m_port.Open(3), 0);
        // Forgets the time-outs Open set, so the tests see just the changes made after it.
        m_comm.m_timeoutsSet.clear();
    }

    std::string ReadText(int length) {
        std::vector<std::uint8_t> buffer(static_cast<std::size_t>(length), 0);
        const int n = m_port.Read(buffer.data(), length);
        m_nLastResult = n;
        // Built from a range and not from a C string, as the frames hold zero bytes.
        return n > 0 ? std::string(buffer.begin(), buffer.begin() + n) : std::string();
    }

    std::string ReadContinueText(int length) {
        std::vector<std::uint8_t> buffer(static_cast<std::size_t>(length), 0);
        const int n = m_port.ReadContinue(buffer.data(), length);
        m_nLastResult = n;
        return n > 0 ? std::string(buffer.begin(), buffer.begin() + n) : std::string();
    }

    // Must stand before m_port, whose initialiser takes it; members are destroyed in reverse, so
    // the port can still close through it.
    CFakeWin32Comm m_comm;
    CSerialPort m_port = Win32SerialPort(m_comm);
    int m_nLastResult = 0;
};

TEST_F(SerialReadWin32, ReadOfNothingEndsAtTheTotalTimeOut) {
    EXPECT_EQ(ReadText(128), "");
    EXPECT_EQ(m_nLastResult, 0);
    // 1000 + 2560 = 3560 ms. The gap of 10 ms plays no part, since that timer starts with the
    // first byte and none came.
    EXPECT_EQ(m_comm.Elapsed(), milliseconds(1000 + 20 * 128));
    EXPECT_EQ(m_port.GetLastError(), ESerialError::None);
    // The time-outs Open set are the ones the read used: none were set again.
    EXPECT_TRUE(m_comm.m_timeoutsSet.empty());
}

TEST_F(SerialReadWin32, ReadOfAShortReplyWaitsOutTheGap) {
    // The bytes come at 5 ms and the gap runs out 10 ms later, which gives the 15 below. The s
    // suffix matters: the text begins with a zero byte and would otherwise be empty.
    m_comm.Arrive(5, "\x00\x02\x00\xFD"s);
    EXPECT_EQ(ReadText(128), "\x00\x02\x00\xFD"s);
    EXPECT_EQ(m_comm.Elapsed(), milliseconds(15));
}

TEST_F(SerialReadWin32, AWholeReplyReadByItsCountWaitsForNoGap) {
    // The exchange's whole-frame read: the head, then as many bytes as its count byte says.
    m_comm.Arrive(5, "\x00\x02"s);
    m_comm.Arrive(6, "\x00\xFD"s);
    EXPECT_EQ(ReadText(2), "\x00\x02"s);
    EXPECT_EQ(ReadContinueText(2), "\x00\xFD"s);
    // The head is complete at 5 ms and the rest at 6 ms, and each read ends with its last byte.
    // With one read of 128 bytes the gap would have been added.
    EXPECT_EQ(m_comm.Elapsed(), milliseconds(6));
    // One change for the whole continuation. The ordinary time-outs are not put back yet; that
    // waits until the next call needs them.
    EXPECT_EQ(m_comm.m_timeoutsSet, (std::vector<COMMTIMEOUTS>{kGapOnly}));

    // The next frame: its write and read have the ordinary time-outs back, set once.
    const std::uint8_t frame[4] = {0xF0, 0x02, 0x00, 0xFD};
    EXPECT_EQ(m_port.Write(frame, 4), 4);
    m_comm.Arrive(20, "\x00\x02\x00\xFD"s);
    EXPECT_EQ(ReadText(2), "\x00\x02"s);
    EXPECT_EQ(m_comm.m_timeoutsSet, (std::vector<COMMTIMEOUTS>{kGapOnly, kOrdinary}));
}

// One continued read: the arrivals are in virtual milliseconds from the start of the test, not
// from one another.
struct CContinueCase {
    const char* name;
    std::vector<std::pair<int, std::string>> arrivals;  // ms, bytes
    int length;
    std::string expected;
    int endMs;  // virtual time when ReadContinue returns
};

void PrintTo(const CContinueCase& c, std::ostream* os) {
    *os << c.name;
}

class ReadContinueWin32 : public SerialReadWin32,
                          public ::testing::WithParamInterface<CContinueCase> {};

TEST_P(ReadContinueWin32, EndsWhenWholeOrAfterTheGap) {
    const CContinueCase& c = GetParam();
    // All arrivals are planned before the read starts; the fake delivers them as its clock moves
    // on, so the read can be a plain blocking call.
    for (const auto& [at, bytes] : c.arrivals) {
        m_comm.Arrive(at, bytes);
    }
    EXPECT_EQ(ReadContinueText(c.length), c.expected);
    EXPECT_EQ(m_nLastResult, static_cast<int>(c.expected.size()));
    EXPECT_EQ(m_comm.Elapsed(), milliseconds(c.endMs));
}

// In the third case "a" at 5 moves the end from 10 to 15 and "b" at 12 moves it to 22, so "c" at
// 30 is too late. A byte exactly at the limit still counts: 10, then 20, then the end at 30. One
// at 11 misses it, and the read ends at 10 with nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadContinueWin32,
    ::testing::Values(
        CContinueCase{"NothingComes", {}, 8, "", 10},
        CContinueCase{"AlreadyThere", {{0, "abcd"}}, 4, "abcd", 0},
        CContinueCase{
            "GapFromTheCallThenFromEachByte", {{5, "a"}, {12, "b"}, {30, "c"}}, 8, "ab", 22},
        CContinueCase{"GapOfExactlyTenKeepsReading", {{10, "a"}, {20, "b"}}, 8, "ab", 30},
        CContinueCase{"GapOfElevenEnds", {{11, "a"}}, 8, "", 10},
        CContinueCase{"WholeAtOnceInPieces", {{1, "a"}, {2, "b"}, {3, "c"}}, 3, "abc", 3},
        CContinueCase{"MoreThanAskedStaysQueued", {{2, "abcdef"}}, 4, "abcd", 2}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(SerialReadWin32, ReadContinueWithoutAGapTakesWhatIsThere) {
    CCommTimeouts timeouts;
    // A zero interval means "no gap" to ReadContinue: it hands the driver the form that returns at
    // once, MAXDWORD and zeros, so "c" at 1 ms is not waited for.
    timeouts.ReadIntervalTimeout = 0;
    m_port.SetTimeouts(timeouts);
    m_comm.Arrive(0, "ab");
    m_comm.Arrive(1, "c");
    EXPECT_EQ(ReadContinueText(8), "ab");
    EXPECT_EQ(m_comm.Elapsed(), milliseconds(0));
    EXPECT_EQ(m_comm.m_timeoutsSet, (std::vector<COMMTIMEOUTS>{{MAXDWORD, 0, 0, 0, 0}}));
}

TEST_F(SerialReadWin32, NewTimeOutsReachTheDriverAtTheNextRead) {
    CCommTimeouts timeouts = m_port.GetTimeouts();
    timeouts.ReadTotalTimeoutConstant = 3520;
    m_port.SetTimeouts(timeouts);
    // SetTimeouts merely stores the values; no call reaches the driver before the read below,
    // which then takes 3520 + 20 * 2 = 3560 ms.
    EXPECT_TRUE(m_comm.m_timeoutsSet.empty());
    EXPECT_EQ(ReadText(2), "");
    EXPECT_EQ(m_comm.m_timeoutsSet, (std::vector<COMMTIMEOUTS>{{10, 20, 3520, 0, 0}}));
    EXPECT_EQ(m_comm.Elapsed(), milliseconds(3560));
}

TEST_F(SerialReadWin32, WriteIsOneWriteFileAndReportsWhatTheDriverTook) {
    const std::uint8_t frame[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(m_port.Write(frame, 6), 6);
    // The fake now takes two bytes of a write. The port reports the 2 and does not send the other
    // four itself, so the caller has to compare the result with the length.
    m_comm.m_dwWriteTake = 2;
    EXPECT_EQ(m_port.Write(frame, 6), 2);
    EXPECT_EQ(m_comm.m_written, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 1, 2}));
    EXPECT_EQ(m_comm.Count(ECall::Write), 2);
}

TEST_F(SerialReadWin32, DiscardInputPurgesTheInputQueueOnly) {
    m_comm.Arrive(0, "stale");
    m_port.DiscardInput();
    EXPECT_EQ(m_comm.m_purges, (std::vector<DWORD>{PURGE_RXCLEAR}));
    m_comm.Arrive(1, "new");
    // Had "stale" stayed in the queue, these three bytes would be "sta".
    EXPECT_EQ(ReadText(3), "new");
    m_port.Close();
    // On a closed port this does nothing: the number of purges stays at 1.
    m_port.DiscardInput();
    EXPECT_EQ(m_comm.m_purges.size(), 1u);
}

TEST_F(SerialReadWin32, CallsOnAClosedPortFail) {
    m_port.Close();
    std::uint8_t buffer[4] = {};
    EXPECT_EQ(m_port.Read(buffer, 4), -1);
    EXPECT_EQ(m_port.ReadContinue(buffer, 4), -1);
    EXPECT_EQ(m_port.Write(buffer, 4), -1);
    EXPECT_EQ(m_port.GetLastError(), ESerialError::Other);
    // The port refuses the calls itself, without passing a dead handle to the driver.
    EXPECT_EQ(m_comm.Count(ECall::Read) + m_comm.Count(ECall::Write), 0);
}

struct CIoFailure {
    const char* name;
    ECall call;
    DWORD code;
    ESerialError cause;
};

void PrintTo(const CIoFailure& c, std::ostream* os) {
    *os << c.name;
}

class SerialIoFailureWin32 : public SerialReadWin32,
                             public ::testing::WithParamInterface<CIoFailure> {};

TEST_P(SerialIoFailureWin32, FailsWithTheCauseAndLeavesThePortOpen) {
    const CIoFailure& c = GetParam();
    // Armed after SetUp has opened the port, so it strikes the call under test and not the open.
    m_comm.FailNext(c.call, c.code);
    std::uint8_t buffer[4] = {1, 2, 3, 4};
    int result = 0;
    switch (c.call) {
        case ECall::Write:
            result = m_port.Write(buffer, 4);
            break;
        // ReadContinue is the way to reach this call: its gap time-outs differ from those Open
        // set. A plain Read would find its own in place and make no SetTimeouts.
        case ECall::SetTimeouts:
            result = m_port.ReadContinue(buffer, 4);
            break;
        default:
            result = m_port.Read(buffer, 4);
            break;
    }
    EXPECT_EQ(result, -1);
    EXPECT_EQ(m_port.GetLastError(), c.cause);
    EXPECT_EQ(m_port.IsGone(), c.cause == ESerialError::Gone);
    EXPECT_EQ(m_port.GetLastErrorText(), SystemErrorText(c.code));
    EXPECT_EQ(m_port.GetLastDevice(), "\\\\.\\COM3");
    // Even a port that is gone keeps its handle until the caller closes it.
    EXPECT_TRUE(m_port.IsOpen());
    EXPECT_EQ(m_comm.Count(ECall::Close), 0);
}

// ERROR_GEN_FAILURE and ERROR_DEVICE_NOT_CONNECTED mean NoDevice when opening but Gone here, as
// the device had been there. Bad parameters and lack of memory say nothing about the device and
// stay Other.
INSTANTIATE_TEST_SUITE_P(
    Calls, SerialIoFailureWin32,
    ::testing::Values(
        CIoFailure{"ReadUnplugged", ECall::Read, ERROR_BAD_COMMAND, ESerialError::Gone},
        CIoFailure{"ReadRemoved", ECall::Read, ERROR_DEVICE_REMOVED, ESerialError::Gone},
        CIoFailure{"ReadCancelledByTheDriver", ECall::Read, ERROR_OPERATION_ABORTED,
                   ESerialError::Gone},
        CIoFailure{"ReadRemovalPending", ECall::Read, ERROR_ACCESS_DENIED, ESerialError::Gone},
        CIoFailure{"ReadDeviceFailed", ECall::Read, ERROR_GEN_FAILURE, ESerialError::Gone},
        CIoFailure{"ReadNotConnected", ECall::Read, ERROR_DEVICE_NOT_CONNECTED, ESerialError::Gone},
        CIoFailure{"ReadBadParameter", ECall::Read, ERROR_INVALID_PARAMETER, ESerialError::Other},
        CIoFailure{"WriteUnplugged", ECall::Write, ERROR_BAD_COMMAND, ESerialError::Gone},
        CIoFailure{"WriteOutOfMemory", ECall::Write, ERROR_NOT_ENOUGH_MEMORY, ESerialError::Other},
        CIoFailure{"GapTimeOutsRemoved", ECall::SetTimeouts, ERROR_DEVICE_REMOVED,
                   ESerialError::Gone}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(SerialReadWin32, ReadContinueFailingMidwayFails) {
    m_comm.Arrive(1, "ab");
    // ERROR_SUCCESS lets the first read through, so the failure queued next meets the second. The
    // result is -1 although "ab" had been read: a broken read does not report its part.
    m_comm.FailNext(ECall::Read, ERROR_SUCCESS);
    m_comm.FailNext(ECall::Read, ERROR_OPERATION_ABORTED);
    std::uint8_t buffer[8] = {};
    EXPECT_EQ(m_port.ReadContinue(buffer, 8), -1);
    EXPECT_TRUE(m_port.IsGone());
}

// The same arrangement for the link, opened on COM7; the fake again stands before the object that
// uses it.
class NormalLinkWin32 : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(m_link.Open("COM7"), 0); }

    CFakeWin32Comm m_comm;
    CNormalModeLink m_link = Win32NormalModeLink(m_comm);
};

TEST_F(NormalLinkWin32, TakesExactlyWhatHasComeWithoutWaiting) {
    m_comm.Arrive(0, "LOCAL\r\n");
    m_comm.Arrive(50, "late");
    EXPECT_EQ(m_link.BytesWaiting(), 7);
    std::uint8_t buffer[16] = {};
    // Asking for 16 is no promise: the read returns the 7 bytes queued. "late" is due at 50 ms and
    // stays out, as the clock never moves.
    EXPECT_EQ(m_link.ReadExactly(buffer, 16), 7);
    EXPECT_EQ(std::string(buffer, buffer + 7), "LOCAL\r\n");
    EXPECT_EQ(m_link.BytesWaiting(), 0);
    // An empty queue gives 0, which callers can tell from the -1 of a failure.
    EXPECT_EQ(m_link.ReadExactly(buffer, 16), 0);
    EXPECT_EQ(m_comm.Elapsed(), milliseconds(0));
    EXPECT_TRUE(m_comm.m_purges.empty());
}

TEST_F(NormalLinkWin32, WritesTheCommandAsOneWriteFile) {
    const std::string command = "FV_FR:\r\n";
    EXPECT_EQ(m_link.Write(reinterpret_cast<const std::uint8_t*>(command.data()), 8), 8);
    EXPECT_EQ(std::string(m_comm.m_written.begin(), m_comm.m_written.end()), command);
    // The eight bytes go out in a single call, line end included.
    EXPECT_EQ(m_comm.Count(ECall::Write), 1);
}

TEST_F(NormalLinkWin32, FailuresKeepTheirCause) {
    // BytesWaiting learns the queue's length from this call, so its failure becomes the -1 below.
    m_comm.FailNext(ECall::ClearError, ERROR_BAD_COMMAND);
    EXPECT_EQ(m_link.BytesWaiting(), -1);
    EXPECT_EQ(m_link.GetLastError(), ESerialError::Gone);
    m_comm.FailNext(ECall::Read, ERROR_INVALID_PARAMETER);
    std::uint8_t buffer[4] = {};
    EXPECT_EQ(m_link.ReadExactly(buffer, 4), -1);
    EXPECT_EQ(m_link.GetLastError(), ESerialError::Other);
    m_comm.FailNext(ECall::Write, ERROR_DEVICE_REMOVED);
    EXPECT_EQ(m_link.Write(buffer, 4), -1);
    EXPECT_EQ(m_link.GetLastError(), ESerialError::Gone);
    EXPECT_EQ(m_link.GetLastDevice(), "\\\\.\\COM7");
    EXPECT_TRUE(m_link.IsOpen());
    m_link.Close();
    EXPECT_EQ(m_link.BytesWaiting(), -1);
    // Still the one call that failed above: ReadExactly made none, and the closed link answered -1
    // without asking the driver.
    EXPECT_EQ(m_comm.Count(ECall::ClearError), 1);
}

}  // namespace
