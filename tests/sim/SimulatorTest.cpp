/*
 * Runs CSimulator as an object and talks to it as a client would, through the pseudo-terminal
 * behind its port link. The fixture holds a configuration that a test completes before Start,
 * since the simulator is built from it there. Frames go out through a CPtyClient, and results come
 * back as replies, as event lines collected under a mutex, and through accessors such as ReadFlash
 * and Trace. Tests that follow a port change note Generation first and wait for a port newer than
 * that. One test does its work in a forked child, because it gives up root.
 */
#include "sim/Simulator.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "tests/sim/PtyClient.h"
#include "tests/sim/SimTestUtil.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace std::chrono_literals;
using corvanel::test::CTempDir;
using corvanel::test::HexBytes;
using namespace simtest;

// Generous bounds that only keep a broken run from hanging; nothing is timed against them.
constexpr auto kWait = 5000ms;

// Records what the simulator enters in the registry.
class CRecordingRegistry : public ISimPortRegistry {
  public:
    int Register(const std::string& path, const std::string& description,
                 const CComIdentity& identity, std::string*) override {
        m_entries.push_back(path + " = " + description + ", " + identity.strVendorId + ":" +
                            identity.strProductId);
        // The size is taken after the entry was added, so the first port gets 1 + 6 = 7 and the
        // second gets 8.
        return static_cast<int>(m_entries.size()) + 6;
    }
    bool Renew(int number, std::string*) override {
        m_renewed.push_back(number);
        return true;
    }
    bool Unregister(int number, std::string*) override {
        m_removed.push_back(number);
        return true;
    }
    int RemoveStale(std::string*) override {
        // Counts the sweeps and reports that nothing stale was removed.
        ++m_nStaleSweeps;
        return 0;
    }
    std::vector<std::string> m_entries;
    std::vector<int> m_renewed;
    std::vector<int> m_removed;
    int m_nStaleSweeps = 0;
};

class SimulatorTest : public ::testing::Test {
  protected:
    SimulatorTest() {
        m_config.m_portDir = m_dir.Path() / "ports";
        // Short, so that tests with a port change do not take long; a test that must look into the
        // gap sets a longer time.
        m_config.m_portAway = 100ms;
        // The simulator can report from its own thread while the test waits, so the list is
        // changed under the mutex. The callback holds `this`, so the simulator must not outlive
        // the fixture.
        m_config.m_onEvent = [this](const std::string& line) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_events.push_back(line);
            m_changed.notify_all();
        };
    }

    void Start() {
        m_pSim = std::make_unique<CSimulator>(m_config);
        std::string error;
        ASSERT_TRUE(m_pSim->Start(&error)) << error;
    }

    // Waits for an event line containing `text`; false after kWait.
    bool WaitForEvent(const std::string& text) {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Searches the whole list, so an event that came before the call is found at once. For the
        // same reason a second event with the same text cannot be told from the first.
        return m_changed.wait_for(lock, kWait, [&] {
            return std::any_of(m_events.begin(), m_events.end(), [&](const std::string& line) {
                return line.find(text) != std::string::npos;
            });
        });
    }

    // For loader frames, whose replies are 4 bytes long. It uses EXPECT because a fatal assertion
    // needs a function that returns void.
    std::vector<std::uint8_t> Exchange(CPtyClient& client, const std::vector<std::uint8_t>& frame) {
        EXPECT_TRUE(client.Write(frame));
        return client.Read(4, kWait);
    }

    // Declared first and so destroyed last, after the simulator whose ports lie in this folder.
    CTempDir m_dir;
    CSimConfig m_config;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_events;
    // Last, so that it stops before the event list it reports to goes.
    std::unique_ptr<CSimulator> m_pSim;
};

// The accepting reply in the form HexBytes gives, so a mismatch prints readable bytes.
const std::string kAck = "00 02 00 FD";

TEST_F(SimulatorTest, WholeWriteThroughThePseudoTerminal) {
    Start();
    const std::filesystem::path link = m_pSim->PortLink(ESimMode::Update);
    EXPECT_EQ(link, m_config.m_portDir / "update");
    EXPECT_EQ(std::filesystem::read_symlink(link).string(), m_pSim->Device());

    CPtyClient client;
    ASSERT_TRUE(client.Open(link));
    std::vector<std::uint8_t> block(250);
    for (std::size_t i = 0; i < block.size(); ++i) {
        // The XOR gives 250 different values: i = 180 becomes 0x11 (XON) and i = 182 becomes 0x13
        // (XOFF). A terminal that is not raw would act on such bytes or change them, and the flash
        // would then differ from the block.
        block[i] = static_cast<std::uint8_t>(i ^ 0xA5);  // includes XON, XOFF, CR, LF, ^C
    }
    EXPECT_EQ(HexBytes(Exchange(client, StartFrame(kWindowStart, kWindowEnd))), kAck);
    EXPECT_EQ(HexBytes(Exchange(client, DataFrame(kWindowStart, block))), kAck);
    EXPECT_EQ(HexBytes(Exchange(client, DataFrame(kWindowStart + 250, block))), kAck);
    EXPECT_EQ(HexBytes(Exchange(client, EndFrame())), kAck);

    // The end address is included, so start to start + 249 is one block of 250 bytes.
    EXPECT_EQ(m_pSim->ReadFlash(kWindowStart, kWindowStart + 249), block);
    EXPECT_EQ(m_pSim->ReadFlash(kWindowStart + 250, kWindowStart + 499), block);
    // The first byte after both blocks was not written and still reads as erased flash.
    EXPECT_EQ(m_pSim->ReadFlash(kWindowStart + 500, kWindowStart + 500)[0], 0xFF);
    EXPECT_EQ(m_pSim->LoaderState(), CLoaderModel::EState::Done);
    // One trace line for each of the four frames.
    EXPECT_EQ(m_pSim->Trace().size(), 4u);
}

TEST_F(SimulatorTest, DumpWrittenWhenTheWriteEnds) {
    m_config.m_dumpPath = m_dir.Path() / "flash.bin";
    Start();
    CPtyClient client;
    ASSERT_TRUE(client.Open(m_pSim->PortLink(ESimMode::Update)));
    // The window is only 4 bytes long, start to start + 3, and the data below fills the middle
    // two, which leaves an unwritten byte at each end.
    EXPECT_EQ(HexBytes(Exchange(client, StartFrame(kWindowStart, kWindowStart + 3))), kAck);
    EXPECT_EQ(HexBytes(Exchange(client, DataFrame(kWindowStart + 1, {0x12, 0x34}))), kAck);
    // A data frame alone must not produce the file; the end frame does.
    EXPECT_FALSE(std::filesystem::exists(m_config.m_dumpPath));
    EXPECT_EQ(HexBytes(Exchange(client, EndFrame())), kAck);
    // The reply to the end frame does not tell that the file is complete, so the test waits for
    // the event before reading it.
    ASSERT_TRUE(WaitForEvent("flash dumped"));
    // The dump covers the window and nothing else: FF at offset 0, the two data bytes at 1 and 2,
    // FF at offset 3.
    EXPECT_EQ(corvanel::test::ReadFile(m_config.m_dumpPath), std::string("\xFF\x12\x34\xFF", 4));
}

TEST_F(SimulatorTest, TwoClientSessionsOneAfterTheOther) {
    Start();
    const std::filesystem::path link = m_pSim->PortLink(ESimMode::Update);
    {
        CPtyClient first;
        ASSERT_TRUE(first.Open(link));
        // The first client takes the port exclusively, as the updater does.
        ASSERT_EQ(ioctl(first.Handle(), TIOCEXCL), 0);
        EXPECT_EQ(HexBytes(Exchange(first, StartFrame(kWindowStart, kWindowEnd))), kAck);
    }
    // Lets the simulator finish with the first client, so that the flag read below is the one it
    // leaves behind.
    ASSERT_TRUE(WaitForEvent("the client closed the port"));
    CPtyClient second;
    ASSERT_TRUE(second.Open(link));
    int exclusive = -1;
    // Root may open a terminal that is in exclusive mode, so a successful open proves little and
    // the flag itself is read.
    ASSERT_EQ(ioctl(second.Handle(), TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0) << "the first client's exclusive mode outlived it";
    // Accepted without a new start frame: the loader keeps its state when clients change, and the
    // write begun by the first goes on.
    EXPECT_EQ(HexBytes(Exchange(second, DataFrame(kWindowStart, {0x77}))), kAck);
    EXPECT_EQ(HexBytes(Exchange(second, EndFrame())), kAck);
    EXPECT_EQ(m_pSim->ReadFlash(kWindowStart, kWindowStart)[0], 0x77);
}

// Sessions back to back, each opened the moment the last one closed (as a program that writes
// twice in a row does): a client that opens while the simulator is still tidying up after the
// one before is answered all the same. Many rounds, because the opening has to fall into that
// short moment to matter.
TEST_F(SimulatorTest, ASessionOpenedAsTheLastOneEndsIsAnswered) {
    Start();
    const std::filesystem::path link = m_pSim->PortLink(ESimMode::Update);
    for (int round = 0; round < 2000; ++round) {
        CPtyClient client;
        ASSERT_TRUE(client.Open(link));
        // Set anew in each round, so each close leaves an exclusive mode for the simulator to
        // clear while the next client is already opening. There is deliberately no wait for the
        // close event here.
        ASSERT_EQ(ioctl(client.Handle(), TIOCEXCL), 0);
        // A start frame is accepted although the write of the round before was not ended. ASSERT
        // stops at the first round that fails instead of repeating the message.
        ASSERT_EQ(HexBytes(Exchange(client, StartFrame(kWindowStart, kWindowEnd))), kAck)
            << "round " << round;
    }
}

// Two clients hold the port at once, opened back to back (their opens can reach the simulator
// as one notice). When either closes, the other is still answered; the session ends with the
// second close.
class TwoClientsTest : public SimulatorTest, public ::testing::WithParamInterface<bool> {};

TEST_P(TwoClientsTest, OneClosesAndTheOtherIsStillAnswered) {
    Start();
    const std::filesystem::path link = m_pSim->PortLink(ESimMode::Update);
    auto first = std::make_unique<CPtyClient>();
    auto second = std::make_unique<CPtyClient>();
    ASSERT_TRUE(first->Open(link));
    ASSERT_TRUE(second->Open(link));
    const bool firstLeaves = GetParam();
    // A reference, not a new owner: resetting `staying` further down closes the client itself.
    std::unique_ptr<CPtyClient>& staying = firstLeaves ? second : first;
    (firstLeaves ? first : second).reset();

    EXPECT_EQ(HexBytes(Exchange(*staying, StartFrame(kWindowStart, kWindowEnd))), kAck);
    EXPECT_EQ(HexBytes(Exchange(*staying, DataFrame(kWindowStart, {0x5A}))), kAck);
    EXPECT_EQ(HexBytes(Exchange(*staying, EndFrame())), kAck);
    {
        // The simulator may still be reporting, so the list is read under the mutex. One client
        // has left by now, but the session counts as open while the other remains.
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const std::string& line : m_events) {
            EXPECT_EQ(line.find("closed the port"), std::string::npos) << line;
        }
    }
    staying.reset();
    EXPECT_TRUE(WaitForEvent("the client closed the port"));
    EXPECT_EQ(m_pSim->ReadFlash(kWindowStart, kWindowStart)[0], 0x5A);
}

// Bool() yields false and true, so both closing orders run; true means that the client opened
// first leaves first.
INSTANTIATE_TEST_SUITE_P(Orders, TwoClientsTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             return param.param ? "FirstOpenedClosesFirst"
                                                : "SecondOpenedClosesFirst";
                         });

// A client that ends without clearing its exclusive mode (killed, say) leaves the terminal
// closed to every unprivileged opener, the simulator included. Meant to run without root
// (which opens past that mode); says what went wrong, or nothing.
const std::string kNoUnprivilegedUser = "cannot give up root: ";

std::string ExclusiveModeLeftOn() {
    const gid_t nobody = 65534;
    // The order matters: groups and group id go first, because a process that has given up its
    // user id may no longer change them. Setting the real, effective and saved ids together leaves
    // no way back to root. A process that is not root skips all three calls.
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setresgid(nobody, nobody, nobody) != 0 ||
                           setresuid(nobody, nobody, nobody) != 0)) {
        return kNoUnprivilegedUser + std::strerror(errno);
    }
    // Created after the change of user, so that the folder belongs to the user the simulator now
    // runs as.
    CTempDir dir;
    CSimConfig config;
    config.m_portDir = dir.Path() / "ports";
    std::mutex mutex;
    std::condition_variable changed;
    bool closed = false;
    config.m_onEvent = [&](const std::string& line) {
        std::lock_guard<std::mutex> lock(mutex);
        // Stays true once set, whatever lines follow. The variables used here are declared before
        // `sim`, so they are still there while it shuts down.
        closed = closed || line.find("the client closed the port") != std::string::npos;
        changed.notify_all();
    };
    CSimulator sim(config);
    std::string error;
    if (!sim.Start(&error)) {
        return "the simulator did not start: " + error;
    }
    const std::filesystem::path link = sim.PortLink(ESimMode::Update);
    {
        CPtyClient first;
        // The mode is set and not cleared; the end of this block closes the client with it still
        // on.
        if (!first.Open(link) || ioctl(first.Handle(), TIOCEXCL) != 0) {
            return std::string("first client: ") + std::strerror(errno);
        }
        if (!first.Write(StartFrame(kWindowStart, kWindowEnd)) ||
            HexBytes(first.Read(4, kWait)) != kAck) {
            return "no reply to the first client";
        }
    }
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The next client may only try once the simulator has noticed the close, since until then
        // the exclusive mode may still be on.
        if (!changed.wait_for(lock, kWait, [&] { return closed; })) {
            return "the end of the first session was not seen";
        }
    }
    CPtyClient second;
    if (!second.Open(link)) {
        return std::string("the next client cannot open the port: ") + std::strerror(errno);
    }
    // The controller went on with the write it had begun.
    if (!second.Write(DataFrame(kWindowStart, {0x66})) || HexBytes(second.Read(4, kWait)) != kAck) {
        return "no reply to the next client";
    }
    return "";
}

TEST(SimulatorWithoutRoot, ExclusiveModeLeftOnKeepsNoLaterClientOut) {
    // In a child process, which gives up root for good; it reports through a pipe.
    int channel[2];
    ASSERT_EQ(pipe(channel), 0);
    // The ids are given up in the child alone, so the tests that run after this one keep their
    // rights.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(channel[0]);
        const std::string failure = ExclusiveModeLeftOn();
        [[maybe_unused]] const ssize_t written = write(channel[1], failure.data(), failure.size());
        // Leaves without running exit handlers or static destructors, which belong to the parent's
        // test run. The locals of ExclusiveModeLeftOn are already gone by then. The code is 0 for
        // success, 77 for "root could not be given up" and 1 for a real failure.
        std::_Exit(failure.empty() ? 0 : failure.starts_with(kNoUnprivilegedUser) ? 77 : 1);
    }
    // Without this the parent would hold a writing end itself, and the loop below would never see
    // the end of the pipe.
    close(channel[1]);
    std::string failure;
    char buffer[256];
    // Runs until the child closes its end. Reading before waitpid also keeps a long message from
    // blocking the child on a full pipe.
    for (ssize_t got; (got = read(channel[0], buffer, sizeof buffer)) > 0;) {
        failure.append(buffer, static_cast<std::size_t>(got));
    }
    close(channel[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // False when a signal ended the child, a crash for example; there is no exit code to read
    // then.
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    // Here the environment does not allow the check, which says nothing about the simulator, so
    // the test is skipped with the reason.
    if (WEXITSTATUS(status) == 77) {
        GTEST_SKIP() << failure;
    }
    EXPECT_EQ(WEXITSTATUS(status), 0) << failure;
}

TEST_F(SimulatorTest, ReplyForAClientThatLeftIsNotLeftForTheNext) {
    // Holds the reply to the start frame back for 200 ms, which gives the client time to leave
    // before it falls due.
    ASSERT_TRUE(m_config.AddFault("start:delay=200"));
    Start();
    const std::filesystem::path link = m_pSim->PortLink(ESimMode::Update);
    {
        CPtyClient first;
        ASSERT_TRUE(first.Open(link));
        ASSERT_TRUE(first.Write(StartFrame(kWindowStart, kWindowEnd)));
    }
    ASSERT_TRUE(WaitForEvent("the client closed the port"));
    // Wait until the delayed reply has fallen due, then look for it.
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    bool dropped = false;
    // Polls the trace, since that is where the dropped reply is noted, and ends early once the
    // line appears.
    while (!dropped && std::chrono::steady_clock::now() < deadline) {
        const std::vector<std::string> trace = m_pSim->Trace();
        dropped = std::any_of(trace.begin(), trace.end(), [](const std::string& line) {
            return line.starts_with("reply not delivered: no client");
        });
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_TRUE(dropped);
    CPtyClient second;
    ASSERT_TRUE(second.Open(link));
    // A reply kept in the terminal would show up here as bytes the second client never asked for.
    EXPECT_TRUE(second.ReadFor(100ms).empty());
}

TEST_F(SimulatorTest, ResetMakesTheNormalPortGoAndComeBack) {
    m_config.m_startMode = ESimMode::Normal;
    // Longer than the 100 ms of the fixture, because the link must be found missing while the port
    // is away.
    m_config.m_portAway = 300ms;
    Start();
    const std::filesystem::path link = m_pSim->PortLink(ESimMode::Normal);
    EXPECT_FALSE(std::filesystem::exists(m_pSim->PortLink(ESimMode::Update)));
    // Noted before the reset, so that the waits below refer to this port going and to a later one
    // coming, not to the port already there.
    const unsigned generation = m_pSim->Generation();
    CPtyClient client;
    ASSERT_TRUE(client.Open(link));
    ASSERT_TRUE(client.Write("FV_FS:01.033\r\n"));
    const std::vector<std::uint8_t> echo = client.Read(8, kWait);
    EXPECT_EQ(std::string(echo.begin(), echo.end()), "01.033\r\n");

    // Taken before the command is sent, so the measured time contains the whole absence and cannot
    // come out below 300 ms.
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_TRUE(client.Write("RESET:\r\n"));
    EXPECT_TRUE(client.WaitHangup(kWait));
    EXPECT_TRUE(m_pSim->WaitForPortGone(generation, kWait));
    EXPECT_FALSE(std::filesystem::exists(link));
    ASSERT_TRUE(m_pSim->WaitForPort(generation, kWait));
    EXPECT_GE(std::chrono::steady_clock::now() - sent, 300ms);
    // RESET brings the same mode back, unlike Restart, which changes to the other one.
    EXPECT_EQ(m_pSim->Mode(), ESimMode::Normal);

    CPtyClient again;
    ASSERT_TRUE(again.Open(link));
    ASSERT_TRUE(again.Write("FV_FR:\r\n"));
    const std::vector<std::uint8_t> version = again.Read(8, kWait);
    // The version set before the reset is still reported, so it outlives the port.
    EXPECT_EQ(std::string(version.begin(), version.end()), "01.033\r\n");
}

TEST_F(SimulatorTest, RestartSwitchesToTheOtherModesPort) {
    Start();
    const unsigned generation = m_pSim->Generation();
    m_pSim->Restart();
    ASSERT_TRUE(m_pSim->WaitForPort(generation, kWait));
    EXPECT_EQ(m_pSim->Mode(), ESimMode::Normal);
    EXPECT_FALSE(std::filesystem::exists(m_pSim->PortLink(ESimMode::Update)));
    CPtyClient client;
    ASSERT_TRUE(client.Open(m_pSim->PortLink(ESimMode::Normal)));
    ASSERT_TRUE(client.Write("MODE?\r\n"));
    // Seven bytes are "LOCAL" with CR and LF.
    const std::vector<std::uint8_t> mode = client.Read(7, kWait);
    EXPECT_EQ(std::string(mode.begin(), mode.end()), "LOCAL\r\n");

    // Noted again, because the port that came with the first restart already satisfies a wait on
    // the older number.
    const unsigned normal = m_pSim->Generation();
    m_pSim->Restart();
    ASSERT_TRUE(m_pSim->WaitForPort(normal, kWait));
    EXPECT_EQ(m_pSim->Mode(), ESimMode::Update);
    EXPECT_TRUE(std::filesystem::exists(m_pSim->PortLink(ESimMode::Update)));
    EXPECT_FALSE(std::filesystem::exists(m_pSim->PortLink(ESimMode::Normal)));
}

TEST_F(SimulatorTest, HangupFaultClosesThePortAndItComesBack) {
    ASSERT_TRUE(m_config.AddFault("data#1:hangup=150ms"));
    Start();
    const unsigned generation = m_pSim->Generation();
    CPtyClient client;
    ASSERT_TRUE(client.Open(m_pSim->PortLink(ESimMode::Update)));
    EXPECT_EQ(HexBytes(Exchange(client, StartFrame(kWindowStart, kWindowEnd))), kAck);
    // Written without reading a reply: the rule acts on this first data frame and closes the port,
    // so the test waits for the hangup.
    ASSERT_TRUE(client.Write(DataFrame(kWindowStart, {1})));
    EXPECT_TRUE(client.WaitHangup(kWait));
    ASSERT_TRUE(m_pSim->WaitForPort(generation, kWait));
    CPtyClient again;
    ASSERT_TRUE(again.Open(m_pSim->PortLink(ESimMode::Update)));
    // The loader restarted with its port: a write begins with a start frame again.
    EXPECT_EQ(HexBytes(Exchange(again, DataFrame(kWindowStart, {1}))), "00 02 F0 0D");
}

TEST_F(SimulatorTest, PortsAreRegisteredAndRemoved) {
    CRecordingRegistry registry;
    m_config.m_pRegistry = &registry;
    Start();
    // Both ports are entered at the start, update first, although only the one for the current
    // mode exists. That fixes the numbers 7 and 8.
    EXPECT_EQ(registry.m_entries,
              (std::vector<std::string>{(m_config.m_portDir / "update").string() +
                                            " = Stage Controller Usb Cdc Port, 1209:0001",
                                        (m_config.m_portDir / "normal").string() +
                                            " = Stage Controller Usb Cdc Port, 1209:0002"}));
    EXPECT_EQ(m_pSim->ComNumber(ESimMode::Update), 7);
    EXPECT_EQ(m_pSim->ComNumber(ESimMode::Normal), 8);
    ASSERT_TRUE(WaitForEvent("update mode: Stage Controller Usb Cdc Port (COM7) -> " +
                             (m_config.m_portDir / "update").string()));
    // The entry records the device once the port is there; the dead simulators' are swept.
    EXPECT_EQ(registry.m_renewed, std::vector<int>{7});
    EXPECT_EQ(registry.m_nStaleSweeps, 1);
    // Stopped inside the test, because `registry` is a local that goes before the fixture's
    // simulator, which holds a pointer to it.
    m_pSim->Stop();
    EXPECT_EQ(registry.m_removed, (std::vector<int>{7, 8}));
    EXPECT_FALSE(std::filesystem::exists(m_config.m_portDir / "update"));
}

TEST_F(SimulatorTest, SecondSimulatorOnTheSameFolderIsRefused) {
    Start();
    CSimulator second(m_config);
    std::string error;
    EXPECT_FALSE(second.Start(&error));
    EXPECT_NE(error.find("another corvanel-sim"), std::string::npos) << error;
    // The refused start must leave the link of the running simulator in place.
    EXPECT_TRUE(std::filesystem::exists(m_pSim->PortLink(ESimMode::Update)));
}

// The time from sending a frame to holding its whole reply is at least the wire time of
// both (or one USB frame each way); only this lower bound is checked.
struct CPacingCase {
    const char* m_szLink;
    std::size_t m_nData;
    // The shortest time that request and reply can take together.
    std::chrono::microseconds m_least;
};

void PrintTo(const CPacingCase& c, std::ostream* out) {
    *out << c.m_szLink << " with " << c.m_nData << " data bytes";
}

class SimulatorPacingTest : public SimulatorTest,
                            public ::testing::WithParamInterface<CPacingCase> {};

TEST_P(SimulatorPacingTest, ReplyIsNoEarlierThanTheWireAllows) {
    ASSERT_TRUE(ParseLinkSetup(GetParam().m_szLink, m_config.m_link, nullptr));
    Start();
    CPtyClient client;
    ASSERT_TRUE(client.Open(m_pSim->PortLink(ESimMode::Update)));
    // Opens the write and is not timed; only the data frame below is.
    EXPECT_EQ(HexBytes(Exchange(client, StartFrame(kWindowStart, kWindowEnd))), kAck);
    const std::vector<std::uint8_t> frame =
        DataFrame(kWindowStart, std::vector<std::uint8_t>(GetParam().m_nData, 0x3C));
    // Taken before the write, so the time on the wire in both directions is included.
    const auto sent = std::chrono::steady_clock::now();
    EXPECT_EQ(HexBytes(Exchange(client, frame)), kAck);
    EXPECT_GE(std::chrono::steady_clock::now() - sent, GetParam().m_least);
}

// A data frame is 7 bytes longer than its data, the reply has 4 bytes, and each byte takes 10 bits
// on the wire. With 4 data bytes that is 11 + 4 = 15 bytes, 150 bits at 9600 baud, or 15.625 ms.
// With 250 it is 257 + 4 = 261 bytes, or 22.656 ms at 115200 baud. Plain "uart" is held to the
// same bound as 115200.
INSTANTIATE_TEST_SUITE_P(
    Links, SimulatorPacingTest,
    ::testing::Values(CPacingCase{"uart:9600", 4, std::chrono::microseconds(15'625)},  // 15 bytes
                      CPacingCase{"uart:115200", 250, std::chrono::microseconds(22'656)},
                      CPacingCase{"uart", 250, std::chrono::microseconds(22'656)},
                      CPacingCase{"usb", 4, std::chrono::microseconds(1'000)}));

// Over USB a reply travels in bulk packets that the updater's driver passes on whole: once its
// first byte can be read, all of it can. However late the simulator's thread runs, a reply is
// never cut in two by the updater's 10 ms gap.
struct CExchangeStep {
    std::vector<std::uint8_t> m_request;
    std::size_t m_nReply;  ///< length of the reply it gets
};

struct CWholeReplyCase {
    const char* m_szName;
    ESimMode m_eMode;
    // Fault rules added before the start; an empty list leaves the replies as they are.
    std::vector<std::string> m_faults;
    std::vector<CExchangeStep> m_steps;
};

void PrintTo(const CWholeReplyCase& c, std::ostream* out) {
    *out << c.m_szName;
}

std::vector<std::uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

// A complete write as exchanges: WholeWrite(20) gives 22 of them, one start, 20 data and one end.
// Block i starts at offset i * 32 and is filled with the value i, so the blocks join without gaps
// and the last one starts at offset 608.
std::vector<CExchangeStep> WholeWrite(std::size_t blocks) {
    std::vector<CExchangeStep> steps{{StartFrame(kWindowStart, kWindowEnd), 4}};
    for (std::size_t i = 0; i < blocks; ++i) {
        steps.push_back({DataFrame(kWindowStart + static_cast<std::uint32_t>(i * 32),
                                   std::vector<std::uint8_t>(32, static_cast<std::uint8_t>(i))),
                         4});
    }
    steps.push_back({EndFrame(), 4});
    return steps;
}

class UsbWholeReplyTest : public SimulatorTest,
                          public ::testing::WithParamInterface<CWholeReplyCase> {};

TEST_P(UsbWholeReplyTest, ReplyCanBeReadWholeAsSoonAsAnyOfItCan) {
    ASSERT_TRUE(ParseLinkSetup("usb", m_config.m_link, nullptr));
    m_config.m_startMode = GetParam().m_eMode;
    for (const std::string& rule : GetParam().m_faults) {
        ASSERT_TRUE(m_config.AddFault(rule));
    }
    Start();
    CPtyClient client;
    ASSERT_TRUE(client.Open(m_pSim->PortLink(GetParam().m_eMode)));
    int step = 0;
    for (const CExchangeStep& exchange : GetParam().m_steps) {
        ASSERT_TRUE(client.Write(exchange.m_request));
        // WaitReadable gives the number of bytes that can be read once there are any. Comparing it
        // with the full length catches a reply that arrives in parts, which the plain read below
        // would quietly put together.
        EXPECT_EQ(client.WaitReadable(kWait), exchange.m_nReply) << "exchange " << step;
        // Empties the terminal, so that the count of the next exchange starts from nothing.
        EXPECT_EQ(client.Read(exchange.m_nReply, kWait).size(), exchange.m_nReply);
        ++step;
    }
}

// The long reply is 200 letters with CR and LF, 202 bytes, which makes three packets of 64 and one
// of 10. The version question after it shows that a short reply still comes whole after a long
// one.
INSTANTIATE_TEST_SUITE_P(
    Replies, UsbWholeReplyTest,
    ::testing::Values(CWholeReplyCase{"LoaderReplies", ESimMode::Update, {}, WholeWrite(20)},
                      // 202 bytes: four packets in one frame.
                      CWholeReplyCase{"LongCommandReply",
                                      ESimMode::Normal,
                                      {"MODE?:reply=" + std::string(200, 'L')},
                                      {{Bytes("MODE?\r\n"), 202}, {Bytes("FV_FR:\r\n"), 8}}}),
    [](const ::testing::TestParamInfo<CWholeReplyCase>& param) { return param.param.m_szName; });

}  // namespace
