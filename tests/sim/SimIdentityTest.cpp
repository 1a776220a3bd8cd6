// The simulator's ports as the port catalogue sees them: each mode's own (made-up) USB
// identity at one location, several simulators side by side, and the restart it makes by
// itself after a write.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "serial/linux/PortDiscoveryLinux.h"
#include "sim/SimPorts.h"
#include "sim/Simulator.h"
#include "tests/sim/PtyClient.h"
#include "tests/sim/SimTestUtil.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using corvanel::test::CTempDir;
using corvanel::test::HexBytes;
using namespace simtest;

// The limit handed to WaitForPort and to the client's reads, far above the 50 ms a port is away
// and the 100 ms restart delay used below, so a slow machine does not fail a test.
constexpr auto kWait = 5000ms;

// The simulators enter their ports in ComPorts.txt through m_simRegistry, and discovery reads that
// same file back through m_registry, so a test compares what a simulator announces with what the
// catalogue lists.
class SimIdentityTest : public ::testing::Test {
  protected:
    // The sysfs tree stays empty, so the machine's own serial ports cannot add to the exact port
    // counts the tests assert.
    SimIdentityTest() { fs::create_directories(m_dir.Path() / "sys" / "class" / "tty"); }

    // Simulators of one test get separate port folders but share m_simRegistry by pointer, so they
    // must be gone before the fixture; as locals of the test body they are.
    CSimConfig Config(const std::string& portDir) {
        CSimConfig config;
        config.m_portDir = m_dir.Path() / portDir;
        config.m_portAway = 50ms;
        config.m_pRegistry = &m_simRegistry;
        return config;
    }
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and do not
    // compile in a function that returns one.
    std::vector<CPortInfo> Listed() {
        std::string error;
        std::vector<CPortInfo> ports = DiscoverPorts(m_registry, &error);
        EXPECT_EQ(error, "");
        return ports;
    }

    // Must stay the first member: the file path and both registries are built from its path, and
    // being destroyed last it outlives them.
    CTempDir m_dir;
    fs::path m_file = m_dir.Path() / "ComPorts.txt";
    CComRegistry m_registry{m_file, m_dir.Path() / "sys"};
    CSimComRegistry m_simRegistry{m_file};
};

TEST_F(SimIdentityTest, EachModesIdentityAtOneLocation) {
    CSimConfig config = Config("ports");
    config.m_strUsbSerial = "SIM-7";
    CSimulator sim(config);
    std::string error;
    ASSERT_TRUE(sim.Start(&error)) << error;
    std::vector<CPortInfo> ports = Listed();
    ASSERT_EQ(ports.size(), 1u);
    // A copy, because `ports` is assigned anew after the restart while these values are still
    // compared.
    const CPortInfo update = ports[0];
    EXPECT_EQ(update.strVendorId + ":" + update.strProductId, "1209:0001");
    EXPECT_EQ(update.strSerial, "SIM-7");
    EXPECT_EQ(update.strInterface, "00");
    // A name of its own that no sysfs USB device has ("1-1.3", "usb1").
    EXPECT_EQ(update.strLocation.rfind("sim-" + std::to_string(::getpid()), 0), 0u)
        << update.strLocation;
    EXPECT_EQ(sim.Identity(ESimMode::Update).strLocation, update.strLocation);

    // Read before Restart, so that the wait has the old port's generation to compare with; read
    // afterwards it could already be the new port's.
    const unsigned generation = sim.Generation();
    sim.Restart();
    ASSERT_TRUE(sim.WaitForPort(generation, kWait));
    ports = Listed();
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0].strVendorId + ":" + ports[0].strProductId, "1209:0002");
    EXPECT_EQ(ports[0].strLocation, update.strLocation);
    // The location ties the two modes to one unit, while the COM number belongs to the mode's port
    // and changes with it.
    EXPECT_NE(ports[0].nCom, update.nCom);
}

TEST_F(SimIdentityTest, TwoSimulatorsSideBySide) {
    CSimConfig first = Config("first");
    CSimConfig second = Config("second");
    second.m_normalId = {"abcd", "0102"};
    // Starting in normal mode shows the identity set above without a restart.
    second.m_startMode = ESimMode::Normal;
    CSimulator one(first);
    CSimulator two(second);
    std::string error;
    ASSERT_TRUE(one.Start(&error)) << error;
    ASSERT_TRUE(two.Start(&error)) << error;
    const std::vector<CPortInfo> ports = Listed();
    ASSERT_EQ(ports.size(), 2u);
    // The checks by index rely on the listing order, with the port of the simulator started first
    // in front.
    EXPECT_EQ(ports[0].strDevice, (m_dir.Path() / "first" / "update").string());
    EXPECT_EQ(ports[1].strDevice, (m_dir.Path() / "second" / "normal").string());
    EXPECT_EQ(ports[1].strVendorId + ":" + ports[1].strProductId, "abcd:0102");
    // Both simulators run in this one process, so a process id alone could not tell their
    // locations apart.
    EXPECT_NE(ports[0].strLocation, ports[1].strLocation);
    EXPECT_NE(ports[0].nCom, ports[1].nCom);
}

TEST(SimPortDirTest, TheDefaultFolderIsSharedOutTheGivenOneIsNot) {
    CTempDir dir;
    const fs::path base = dir.Path() / "corvanel-sim";
    CPortDir first;
    CPortDir second;
    CPortDir third;
    std::string error;
    ASSERT_TRUE(first.OpenFirstFree(base, &error)) << error;
    // `first` still holds the base folder here, so the search moves on to the next name, whose
    // suffix starts at 2.
    ASSERT_TRUE(second.OpenFirstFree(base, &error)) << error;
    EXPECT_EQ(first.Path(), base);
    EXPECT_EQ(second.Path(), dir.Path() / "corvanel-sim-2");
    // A folder asked for by name is refused when taken, with no move to another name.
    EXPECT_FALSE(third.Open(base, &error));
    EXPECT_NE(error.find("another corvanel-sim"), std::string::npos) << error;
}

TEST(SimRestartAfterTest, RestartsIntoNormalModeOnceTheEndFrameIsAcknowledged) {
    CTempDir dir;
    CSimConfig config;
    config.m_portDir = dir.Path() / "ports";
    config.m_portAway = 50ms;
    config.m_restartAfter = 100ms;
    // Declared before the simulator, as is the mutex, because the callback holds references to
    // both and must not outlive them.
    std::vector<std::string> events;
    std::mutex mutex;
    config.m_onEvent = [&](const std::string& line) {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(line);
    };
    CSimulator sim(config);
    std::string error;
    ASSERT_TRUE(sim.Start(&error)) << error;
    // Read before the write, since the simulator restarts by itself soon after the end frame and a
    // later reading could miss the change.
    const unsigned generation = sim.Generation();
    {
        CPtyClient client;
        ASSERT_TRUE(client.Open(sim.PortLink(ESimMode::Update)));
        for (const auto& frame : {StartFrame(kWindowStart, kWindowStart + 1),
                                  DataFrame(kWindowStart, {0xAB}), EndFrame()}) {
            ASSERT_TRUE(client.Write(frame));
            // Waiting for each answer keeps the frames in step, and the one to the end frame is
            // the acknowledgement that leads to the restart.
            EXPECT_EQ(HexBytes(client.Read(4, kWait)), "00 02 00 FD");
        }
    }
    ASSERT_TRUE(sim.WaitForPort(generation, kWait));
    // Nothing here calls Restart, so the new mode comes from the write alone.
    EXPECT_EQ(sim.Mode(), ESimMode::Normal);
    EXPECT_TRUE(fs::exists(sim.PortLink(ESimMode::Normal)));
    sim.Stop();
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_NE(std::find_if(events.begin(), events.end(),
                           [](const std::string& line) {
                               return line.find("port gone (restart after the write)") !=
                                      std::string::npos;
                           }),
              events.end());
}

}  // namespace
