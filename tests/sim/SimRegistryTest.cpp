// The simulator's entries in a real COM registry: listed while their port is there, never
// after, and what a killed simulator left is cleared by the next one.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <memory>

#include "serial/linux/ComRegistryTextLinux.h"
#include "serial/linux/PortDiscoveryLinux.h"
#include "sim/SimPorts.h"
#include "sim/Simulator.h"
#include "tests/support/ResultText.h"
#include "tests/support/TestSupport.h"

using corvanel::test::Taken;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using corvanel::test::CTempDir;
using corvanel::test::ReadFile;

constexpr auto kWait = 5000ms;

class SimRegistryTest : public ::testing::Test {
  protected:
    SimRegistryTest() {
        fs::create_directories(m_dir.Path() / "sys" / "class" / "tty");
        m_config.m_portDir = m_dir.Path() / "ports";
        m_config.m_portAway = 50ms;
        m_config.m_pRegistry = &m_simRegistry;
    }

    /// The ports listed, as "COMn <device>".
    std::vector<std::string> Listed() {
        std::vector<std::string> lines;
        std::string error;
        for (const CPortInfo& port : DiscoverPorts(m_registry, &error)) {
            lines.push_back("COM" + std::to_string(port.nCom) + " " + port.strDevice);
        }
        return lines;
    }
    std::string Link(const char* mode) const { return (m_config.m_portDir / mode).string(); }

    CTempDir m_dir;
    fs::path m_file = m_dir.Path() / "ComPorts.txt";
    CComRegistry m_registry{m_file, m_dir.Path() / "sys"};
    CSimComRegistry m_simRegistry{m_file};
    CSimConfig m_config;
};

TEST_F(SimRegistryTest, OnlyThePortThatIsThereIsListed) {
    auto sim = std::make_unique<CSimulator>(m_config);
    std::string error;
    ASSERT_TRUE(sim->Start(&error)) << error;
    EXPECT_EQ(Listed(), std::vector<std::string>{"COM1 " + Link("update")});
    EXPECT_EQ(Taken(m_registry.ResolvePort(1), error), Link("update")) << error;
    EXPECT_EQ(Taken(m_registry.ResolvePort(2), error), "");

    const unsigned generation = sim->Generation();
    sim->Restart();
    ASSERT_TRUE(sim->WaitForPort(generation, kWait));
    EXPECT_EQ(Listed(), std::vector<std::string>{"COM2 " + Link("normal")});
    EXPECT_EQ(Taken(m_registry.ResolvePort(2), error), Link("normal")) << error;
    EXPECT_EQ(Taken(m_registry.ResolvePort(1), error), "");

    sim->Stop();
    EXPECT_TRUE(Listed().empty());
    std::vector<CComEntry> entries;
    ASSERT_TRUE(Taken(m_registry.ReadEntries(entries), error)) << error;
    EXPECT_TRUE(entries.empty());
}

TEST_F(SimRegistryTest, StartClearsWhatAKilledSimulatorLeft) {
    // A simulator of another port folder, killed: its entry names a process that has ended.
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(0);
    }
    ::waitpid(child, nullptr, 0);
    CComEntry dead;
    dead.nCom = 1;
    dead.key.eKind = EComKind::Manual;
    dead.key.strId = (m_dir.Path() / "elsewhere" / "update").string();
    dead.owner = CComOwner{{static_cast<int>(child), 1, "b"}, {"/dev/pts/0", 136, 0}};
    const std::string byHand = "COM2 manual \"/dev/ttyS9\" \"kept\"\n";
    {
        std::ofstream out(m_file);
        out << FormatComEntry(dead) << "\n" << byHand;
    }
    // ... and the links of one killed in this port folder while in normal mode.
    fs::create_directories(m_config.m_portDir);
    fs::create_symlink("/dev/null", m_config.m_portDir / "normal");
    fs::create_symlink("/dev/null", m_config.m_portDir / "update.new");

    CSimulator sim(m_config);
    std::string error;
    ASSERT_TRUE(sim.Start(&error)) << error;
    const std::string text = ReadFile(m_file);
    EXPECT_EQ(text.find(dead.key.strId), std::string::npos) << text;
    EXPECT_NE(text.find(byHand), std::string::npos) << text;
    EXPECT_FALSE(fs::exists(fs::symlink_status(m_config.m_portDir / "normal")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(m_config.m_portDir / "update.new")));
    EXPECT_TRUE(fs::is_symlink(m_config.m_portDir / "update"));
    // Ours are entered before the sweep, so a restart in the same folder keeps its numbers.
    EXPECT_EQ(sim.ComNumber(ESimMode::Update), 3);
    std::vector<CComEntry> entries;
    ASSERT_TRUE(Taken(m_registry.ReadEntries(entries), error)) << error;
    EXPECT_EQ(entries.size(), 3u);
}

}  // namespace
