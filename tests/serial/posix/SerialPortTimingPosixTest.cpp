// CSerialPort's time-outs and failure paths on a fake device with a virtual clock: nothing
// here waits for real time.

#include <gtest/gtest.h>
#include <poll.h>

#include <cerrno>
#include <cstring>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "serial/SerialPort.h"
#include "serial/posix/SerialPortPosix.h"
#include "tests/serial/posix/FakeIoPosix.h"

namespace {

using corvanel::test::CFakePosixIo;
using ECall = CFakePosixIo::ECall;
using std::chrono::milliseconds;

constexpr const char* kDevice = "/dev/ttyFAKE0";

// Each test starts with the port open as number 3 on a fake device whose clock stands at 0.
// Waiting moves that clock instead of blocking, so times can be compared exactly and not just as
// lower bounds.
class SerialPortTiming : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(m_port.Open(kDevice, 3), 0); }

    std::string ReadText(int length) {
        std::vector<std::uint8_t> buffer(static_cast<std::size_t>(length), 0);
        const int n = m_port.Read(buffer.data(), length);
        m_nLastResult = n;
        return n > 0 ? std::string(buffer.begin(), buffer.begin() + n) : std::string();
    }

    CFakePosixIo m_io;
    // Declared after m_io because it is built on it; members are destroyed in reverse order, so
    // the port goes while the fake device still exists.
    CSerialPort m_port = PosixSerialPort(m_io, nullptr);
    int m_nLastResult = 0;
};

// A read that gets nothing returns 0 exactly at 1000 ms + 20 ms per requested byte.
class ReadDeadline : public SerialPortTiming, public ::testing::WithParamInterface<int> {};

TEST_P(ReadDeadline, EndsWithZeroAtConstantPlusMultiplierTimesLength) {
    const int length = GetParam();
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(length));
    EXPECT_EQ(m_port.Read(buffer.data(), length), 0);
    // For 7 bytes that is 1140 ms, for 4096 bytes 82920 ms.
    EXPECT_EQ(m_io.Elapsed(), milliseconds(1000 + 20 * length));
    EXPECT_EQ(m_port.GetLastError(), ESerialError::None);
}

INSTANTIATE_TEST_SUITE_P(Lengths, ReadDeadline, ::testing::Values(1, 7, 128, 250, 4096));

// A driver with nothing queued may return 0 or fail with EAGAIN. Both mean "nothing yet", so the
// wait is the same 1000 + 20 * 128 = 3560 ms.
TEST_F(SerialPortTiming, EmptyReadsThatFailWithEagainWaitTheSame) {
    m_io.m_bReadEagain = true;
    std::uint8_t buffer[128];
    EXPECT_EQ(m_port.Read(buffer, 128), 0);
    EXPECT_EQ(m_io.Elapsed(), milliseconds(3560));
}

// Arrival times and endMs both count from the start of the virtual clock, which is also when the
// read begins.
struct CGapCase {
    const char* name;
    std::vector<std::pair<int, std::string>> arrivals;  // ms, bytes
    int length;
    std::string expected;
    int endMs;  // virtual time when the read returns
};

void PrintTo(const CGapCase& c, std::ostream* os) {
    *os << c.name;
}

class ReadGap : public SerialPortTiming, public ::testing::WithParamInterface<CGapCase> {};

TEST_P(ReadGap, EndsAsTheDeviceTimeOutsSay) {
    const CGapCase& c = GetParam();
    // The whole script is laid down before the read, because the read itself moves the clock
    // forward from one arrival to the next.
    for (const auto& [at, bytes] : c.arrivals) {
        m_io.Arrive(at, bytes);
    }
    EXPECT_EQ(ReadText(c.length), c.expected);
    // For the case that expects no text, this tells a time-out (0) from a failure (-1).
    EXPECT_EQ(m_nLastResult, static_cast<int>(c.expected.size()));
    EXPECT_EQ(m_io.Elapsed(), milliseconds(c.endMs));
}

// In the first case "c" at 105 moves the end of the gap to 115, so "d" at 130 comes too late. Both
// limits are inclusive: with a 10 ms gap a byte at 10 is read and one at 11 is not, and with a
// deadline of 1020 ms a byte at 1020 is read and one at 1021 is not. Before the first byte only
// the total deadline runs, so 500 ms of silence ends nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadGap,
    ::testing::Values(
        // The gap counts from the last byte, not from the first or from the call.
        CGapCase{"GapFromLastByte", {{100, "ab"}, {105, "c"}, {130, "d"}}, 10, "abc", 115},
        // A byte exactly 10 ms after the last one still belongs to the reply.
        CGapCase{"GapOfExactlyTenKeepsReading", {{0, "abc"}, {10, "d"}}, 10, "abcd", 20},
        CGapCase{"GapOfElevenEnds", {{0, "abc"}, {11, "d"}}, 10, "abc", 10},
        CGapCase{"FullLengthEndsAtOnce", {{0, "a"}, {9, "b"}, {18, "c"}, {27, "d"}}, 4, "abcd", 27},
        CGapCase{"MoreThanAskedStaysQueued", {{5, "abcdef"}}, 4, "abcd", 5},
        CGapCase{"FirstByteLateButBeforeDeadline", {{1019, "x"}}, 1, "x", 1019},
        CGapCase{"FirstByteAtTheDeadline", {{1020, "x"}}, 1, "x", 1020},
        CGapCase{"FirstByteAfterTheDeadline", {{1021, "x"}}, 1, "", 1020},
        CGapCase{"QuietStartDoesNotCountAsGap", {{500, "ab"}, {509, "c"}}, 8, "abc", 519}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(SerialPortTiming, TotalDeadlineCutsAStreamThatNeverPauses) {
    CCommTimeouts timeouts;
    timeouts.ReadTotalTimeoutConstant = 50;
    // With the multiplier at 0 the deadline is 50 ms whatever length is asked for.
    timeouts.ReadTotalTimeoutMultiplier = 0;
    m_port.SetTimeouts(timeouts);
    // Bytes 5 ms apart never leave the 10 ms gap, so only the total deadline can end this read.
    for (int at = 0; at <= 200; at += 5) {
        m_io.Arrive(at, "x");
    }
    EXPECT_EQ(ReadText(100), std::string(11, 'x'));  // bytes at 0, 5, ..., 50
    EXPECT_EQ(m_io.Elapsed(), milliseconds(50));
}

TEST_F(SerialPortTiming, LateWakeUpTakesTheBytesThatCameInTime) {
    // The rest of the reply came 1 ms after its start, but this thread only ran again 25 ms
    // later: the bytes waiting then belong to the reply and must not be left queued.
    m_io.m_nWakeLateMs = 25;
    m_io.Arrive(0, "ab");
    m_io.Arrive(1, "cd");
    // By the time the thread runs, the 10 ms gap after "ab" has passed on the clock. A reader that
    // looked at the time before the queue would return only "ab".
    EXPECT_EQ(ReadText(8), "abcd");
}

TEST_F(SerialPortTiming, PartialReadsOfTheDriverAreJoined) {
    // One byte per driver call: a short read must not be taken for the end of the reply.
    m_io.m_nReadChunk = 1;
    m_io.Arrive(3, "hello");
    EXPECT_EQ(ReadText(5), "hello");
    // All five bytes are collected at the moment they arrive, with no further waiting.
    EXPECT_EQ(m_io.Elapsed(), milliseconds(3));
}

TEST_F(SerialPortTiming, ReadContinueWaitsOnlyForTheGap) {
    std::uint8_t buffer[8];
    EXPECT_EQ(m_port.ReadContinue(buffer, 8), 0);
    // The gap alone limits this call; the 1000 ms constant of an ordinary read does not apply.
    EXPECT_EQ(m_io.Elapsed(), milliseconds(10));

    m_io.Arrive(15, "a");  // 5 ms after the call
    m_io.Arrive(22, "b");
    m_io.Arrive(40, "c");
    EXPECT_EQ(m_port.ReadContinue(buffer, 8), 2);
    EXPECT_EQ(std::string(buffer, buffer + 2), "ab");
    // The second call starts at 10. "a" at 15 and "b" at 22 each restart the gap, which then ends
    // at 32, before "c" at 40.
    EXPECT_EQ(m_io.Elapsed(), milliseconds(32));
}

TEST_F(SerialPortTiming, InterruptedCallsAreRetriedWithoutLosingTheDeadline) {
    m_io.FailNext(ECall::Read, EINTR);
    m_io.FailNext(ECall::Read, EINTR);
    m_io.FailNext(ECall::Poll, EINTR);
    m_io.Arrive(200, "ok");
    EXPECT_EQ(ReadText(2), "ok");
    EXPECT_EQ(m_io.Elapsed(), milliseconds(200));

    // Each interrupted poll has used up part of the wait: the deadline is not restarted.
    m_io.m_nFaultDelayMs = 300;
    m_io.FailNext(ECall::Poll, EINTR);
    m_io.FailNext(ECall::Poll, EINTR);
    std::uint8_t buffer[4];
    const auto before = m_io.Elapsed();
    EXPECT_EQ(m_port.Read(buffer, 4), 0);
    // The deadline for 4 bytes is 1080 ms. The two interrupted polls use up 600 of it, which
    // leaves 480 for the last wait; restarting the deadline each time would end at 1680.
    EXPECT_EQ(m_io.Elapsed() - before, milliseconds(1080));
}

TEST_F(SerialPortTiming, IoErrorFailsTheReadAsGone) {
    m_io.Arrive(0, "ab");
    m_io.m_nReadChunk = 2;
    // The first read takes "ab", the next one reports EIO: received bytes do not hide it.
    m_io.FailNext(ECall::Read, 0);
    m_io.FailNext(ECall::Read, EIO);
    std::uint8_t buffer[8];
    EXPECT_EQ(m_port.Read(buffer, 8), -1);
    EXPECT_EQ(m_port.GetLastError(), ESerialError::Gone);
    EXPECT_EQ(m_port.GetLastDevice(), kDevice);
    // The text is the system's own message for the errno that ended the read.
    EXPECT_EQ(m_port.GetLastErrorText(), std::string(std::strerror(EIO)));
    // A failed read leaves the port open.
    EXPECT_TRUE(m_port.IsOpen());
    EXPECT_EQ(m_port.GetPort(), 3);
}

TEST_F(SerialPortTiming, ForeignReadErrorFailsTheReadAsOther) {
    // EINVAL does not say that the device has gone, so the cause is Other and not Gone.
    m_io.FailNext(ECall::Read, EINVAL);
    std::uint8_t buffer[8];
    EXPECT_EQ(m_port.Read(buffer, 8), -1);
    EXPECT_EQ(m_port.GetLastError(), ESerialError::Other);
}

class ReadPollFailure : public SerialPortTiming, public ::testing::WithParamInterface<short> {};

TEST_P(ReadPollFailure, HangUpOrErrorFailsTheRead) {
    // Data is waiting as well, and a hang-up or error still wins over it, even when poll reports
    // POLLIN together with POLLHUP.
    m_io.Arrive(0, "partial");
    m_io.PollEventsNext(GetParam());
    std::uint8_t buffer[16];
    EXPECT_EQ(m_port.Read(buffer, 16), -1);
    EXPECT_EQ(m_port.GetLastError(), ESerialError::Gone);
}

INSTANTIATE_TEST_SUITE_P(Events, ReadPollFailure,
                         ::testing::Values(short{POLLHUP}, short{POLLERR},
                                           short{POLLIN | POLLHUP}));

TEST_F(SerialPortTiming, HangUpWhileWaitingFailsTheRead) {
    m_io.Arrive(10, "ab");
    // 15 lies inside the gap that runs from 10 to 20, so the read has to fail at 15 and not end at
    // 20 with "ab".
    m_io.HangUpAt(15);
    std::uint8_t buffer[16];
    EXPECT_EQ(m_port.Read(buffer, 16), -1);
    EXPECT_EQ(m_port.GetLastError(), ESerialError::Gone);
    EXPECT_EQ(m_io.Elapsed(), milliseconds(15));
}

TEST_F(SerialPortTiming, ReadableButEmptyMeansEndOfFile) {
    // Poll says readable but the queue is empty. Taking that for "nothing yet" would hide that the
    // device is gone.
    m_io.PollEventsNext(POLLIN);
    std::uint8_t buffer[4];
    EXPECT_EQ(m_port.Read(buffer, 4), -1);
    EXPECT_EQ(m_port.GetLastError(), ESerialError::Gone);
}

TEST_F(SerialPortTiming, FailedPollFailsTheRead) {
    m_io.FailNext(ECall::Poll, ENOMEM);
    std::uint8_t buffer[4];
    EXPECT_EQ(m_port.Read(buffer, 4), -1);
    EXPECT_EQ(m_port.GetLastError(), ESerialError::Other);
}

TEST_F(SerialPortTiming, WriteGoesOnWhileTheDriverTakesPieces) {
    m_io.m_nWriteChunk = 3;
    // 16 bytes do not fit into a room of 5, so the write must wait at least once, and its first
    // driver call is interrupted on top of that.
    m_io.m_nWriteRoom = 5;
    m_io.m_nWriteRefill = 4;
    m_io.FailNext(ECall::Write, EINTR);
    const std::string text = "0123456789ABCDEF";
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    EXPECT_EQ(m_port.Write(bytes, static_cast<int>(text.size())), 16);
    EXPECT_EQ(std::string(m_io.m_written.begin(), m_io.m_written.end()), text);
    // Without this check the loop below would pass even if the write had never waited.
    EXPECT_FALSE(m_io.m_pollTimeouts.empty());
    for (const int timeout : m_io.m_pollTimeouts) {
        EXPECT_EQ(timeout, -1);  // no write time-out by default
    }
}

// A case with pollEvents set scripts the result of a poll, and its `call` and `err` are then not
// used; the others make `call` fail with `err`.
struct CWriteFailure {
    const char* name;
    ECall call;
    int err;
    short pollEvents;
    ESerialError cause;
};

void PrintTo(const CWriteFailure& c, std::ostream* os) {
    *os << c.name;
}

class WriteFailure : public SerialPortTiming,
                     public ::testing::WithParamInterface<CWriteFailure> {};

TEST_P(WriteFailure, FailsWithTheCause) {
    const CWriteFailure& c = GetParam();
    // Room for only 2 of the 4 bytes forces the write to wait, so that the poll cases are reached.
    m_io.m_nWriteRoom = 2;
    if (c.pollEvents != 0) {
        m_io.PollEventsNext(c.pollEvents);
    } else {
        m_io.FailNext(c.call, c.err);
    }
    const std::uint8_t bytes[4] = {1, 2, 3, 4};
    // A failure gives -1 and no partial count, unlike a write time-out, which returns the bytes
    // taken so far.
    EXPECT_EQ(m_port.Write(bytes, 4), -1);
    EXPECT_EQ(m_port.GetLastError(), c.cause);
    EXPECT_TRUE(m_port.IsOpen());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WriteFailure,
    ::testing::Values(CWriteFailure{"WriteEio", ECall::Write, EIO, 0, ESerialError::Gone},
                      CWriteFailure{"WriteEnodev", ECall::Write, ENODEV, 0, ESerialError::Gone},
                      CWriteFailure{"WriteEinval", ECall::Write, EINVAL, 0, ESerialError::Other},
                      CWriteFailure{"PollHangUp", ECall::Poll, 0, POLLHUP, ESerialError::Gone},
                      CWriteFailure{"PollError", ECall::Poll, 0, POLLERR, ESerialError::Gone},
                      CWriteFailure{"PollFails", ECall::Poll, ENOMEM, 0, ESerialError::Other}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(SerialPortTiming, WriteTimeOutReturnsWhatWasTaken) {
    CCommTimeouts timeouts;
    timeouts.WriteTotalTimeoutConstant = 100;
    timeouts.WriteTotalTimeoutMultiplier = 10;
    m_port.SetTimeouts(timeouts);
    m_io.m_nWriteRoom = 3;
    m_io.m_nWriteRefill = 0;
    const std::uint8_t bytes[8] = {};
    EXPECT_EQ(m_port.Write(bytes, 8), 3);
    // 100 + 10 * 8 = 180 ms. Three bytes fit and no room is ever added, so the write waits out its
    // whole time and then returns 3.
    EXPECT_EQ(m_io.Elapsed(), milliseconds(180));
}

TEST_F(SerialPortTiming, DiscardInputDropsWhatTheFlushMissed) {
    m_io.Arrive(0, "stale bytes");
    m_io.m_nReadChunk = 4;
    // With the flush failing, the discard has to read the stale bytes away itself. At 4 bytes a
    // call the 11 bytes take three reads, so a single one would leave some in front of "new".
    m_io.FailNext(ECall::TcFlush, EIO);
    m_port.DiscardInput();
    EXPECT_EQ(m_io.m_nFlushes, 1);
    m_io.Arrive(1, "new");
    EXPECT_EQ(ReadText(3), "new");
}

TEST_F(SerialPortTiming, ClosedPortRefusesEverything) {
    m_port.Close();
    std::uint8_t buffer[4] = {};
    EXPECT_EQ(m_port.Read(buffer, 4), -1);
    EXPECT_EQ(m_port.ReadContinue(buffer, 4), -1);
    EXPECT_EQ(m_port.Write(buffer, 4), -1);
    m_port.DiscardInput();
    // DiscardInput returns nothing, so the flush count is what shows that it left the closed
    // device alone.
    EXPECT_EQ(m_io.m_nFlushes, 0);
    // Only the Close above reached the device; the refused calls did not close it again.
    EXPECT_EQ(m_io.m_nCloses, 1);
}

TEST_F(SerialPortTiming, ZeroLengthAndBadArguments) {
    std::uint8_t buffer[4] = {};
    EXPECT_EQ(m_port.Read(buffer, 0), 0);
    // A zero length returns at once; the constant part of the time-out is not waited for.
    EXPECT_EQ(m_io.Elapsed(), milliseconds(0));
    EXPECT_EQ(m_port.Write(buffer, 0), 0);
    EXPECT_EQ(m_port.Read(buffer, -1), -1);
    EXPECT_EQ(m_port.Read(nullptr, 4), -1);
    EXPECT_EQ(m_port.Write(nullptr, 4), -1);
    // Neither the empty write nor the one from a null pointer put a byte on the line.
    EXPECT_TRUE(m_io.m_written.empty());
}

}  // namespace
