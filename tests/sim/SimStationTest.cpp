// Several controllers in one corvanel-sim, and the operator it plays, through the program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <set>
#include <thread>

#include "serial/linux/PortCatalogueLinux.h"
#include "sim/SimOptions.h"
#include "tests/sim/PtyClient.h"
#include "tests/sim/SimProcess.h"
#include "tests/sim/SimTestUtil.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace std::chrono_literals;
using corvanel::test::CTempDir;
using corvanel::test::HexBytes;
using corvanel::test::ReadFile;
using namespace simtest;

// Longest that a single wait goes on. The polling loops below return as soon as they find what
// they look for, so a passing run does not spend it.
constexpr auto kWait = 5000ms;

// ---- the command line ----

TEST(SimStationOptions, EachControllerHasItsOwnPlaceSerialFolderFaultsAndVersion) {
    CSimOptions options;
    std::string error;
    // The part before the slash picks the controllers: none means all of them, "2/" one, "1,3/" a
    // list and "2-3/" a range.
    ASSERT_TRUE(ParseSimOptions(
        {"--controllers", "3", "--port-dir", "p", "--fault", "data#2:noreply", "--fault",
         "2/start:stop", "--fault", "1,3/end:badsum", "--fw-version", "2-3/01.033"},
        options, &error))
        << error;
    // The number passed in becomes part of the identities, so 4242 gives controller 1 the location
    // sim-4242-1 and the serial SIM4242-1. A fixed number keeps the expected texts fixed.
    const std::vector<CSimConfig> configs = ControllerConfigs(options, 4242);
    ASSERT_EQ(configs.size(), 3u);
    std::vector<std::size_t> faults;
    for (std::size_t i = 0; i < configs.size(); ++i) {
        const std::string k = std::to_string(i + 1);
        EXPECT_EQ(configs[i].m_strUsbLocation, "sim-4242-" + k);
        EXPECT_EQ(configs[i].m_strUsbSerial, "SIM4242-" + k);
        EXPECT_EQ(configs[i].m_portDir, std::filesystem::path("p") / k);
        faults.push_back(configs[i].m_faults.size());
    }
    // The data rule goes to all three. Controller 2 adds start:stop, and controllers 1 and 3 each
    // add end:badsum, so each ends up with two.
    EXPECT_EQ(faults, (std::vector<std::size_t>{2, 2, 2}));
    // Rules keep the order of the command line: the rule for all was given first and has index 0,
    // and the controller's own rule follows at index 1.
    EXPECT_EQ(configs[1].m_faults[1].m_strText, "start:stop");
    EXPECT_EQ(configs[2].m_faults[1].m_strText, "end:badsum");
    // Controller 1 lies outside the range 2-3 and keeps the version used when none is given.
    EXPECT_EQ(configs[0].m_strVersion, "01.032");
    EXPECT_EQ(configs[1].m_strVersion, "01.033");
    EXPECT_EQ(configs[2].m_strVersion, "01.033");
    EXPECT_FALSE(configs[0].m_operator.has_value());
}

TEST(SimStationOptions, TheOperatorStartsInNormalModeAndRestartsAfterAWrite) {
    CSimOptions options;
    std::string error;
    // Times on the command line are in seconds and may have a fraction: "0.25" is read as 250 ms.
    ASSERT_TRUE(ParseSimOptions({"--operator", "--leave-after", "0.25", "--usb-location", "b"},
                                options, &error))
        << error;
    const std::vector<CSimConfig> configs = ControllerConfigs(options, 7);
    ASSERT_EQ(configs.size(), 1u);
    const CSimConfig& config = configs[0];
    // No --mode is given here, so the normal mode comes from --operator. The runs below that have
    // neither option come up in update mode.
    EXPECT_EQ(config.m_startMode, ESimMode::Normal);
    // Not asked for on the command line either; the operator brings it along.
    ASSERT_TRUE(config.m_restartAfter.has_value());
    ASSERT_TRUE(config.m_operator.has_value());
    EXPECT_EQ(config.m_operator->leaveAfter, 250ms);
    EXPECT_EQ(config.m_operator->strCurrentVersion, "01.033");
    EXPECT_EQ(config.m_strUsbLocation, "b");
    EXPECT_EQ(config.m_strUsbSerial, "SIM7");  // its units: SIM7-1, SIM7-2 ...
}

// One controller takes what is given to controller 1 as it takes what is given to all, and
// keeps its identity as given.
TEST(SimStationOptions, OneControllerTakesWhatIsGivenToControllerOne) {
    CSimOptions options;
    std::string error;
    // The prefix "1/" is accepted without --controllers, so the same arguments serve one
    // controller or several.
    ASSERT_TRUE(
        ParseSimOptions({"--fault", "1/start:stop", "--fw-version", "1/01.031"}, options, &error))
        << error;
    const std::vector<CSimConfig> configs = ControllerConfigs(options, 7);
    ASSERT_EQ(configs.size(), 1u);
    ASSERT_EQ(configs[0].m_faults.size(), 1u);
    EXPECT_EQ(configs[0].m_faults[0].m_strText, "start:stop");
    EXPECT_EQ(configs[0].m_strVersion, "01.031");
    // With one controller and no operator, the number 7 is not turned into an identity, and both
    // fields stay empty.
    EXPECT_EQ(configs[0].m_strUsbSerial, "");
    EXPECT_EQ(configs[0].m_strUsbLocation, "");
}

// ---- the program ----

/// corvanel-sim run with its ports in a folder and a registry of its own, and how the port
/// catalogue sees them.
class CSimRun {
  public:
    // The options of the run itself are appended to those of the case, and the program starts at
    // the end, when its folders and arguments are complete. Everything it writes lies under `dir`,
    // so `dir` must outlive the run.
    CSimRun(const CTempDir& dir, std::vector<std::string> args)
        : m_ports(dir.Path() / "ports"),
          m_registry(dir.Path() / "ComPorts.txt"),
          m_out(dir.Path() / "sim-out.txt"),
          m_sysfs(dir.Path() / "sys") {
        // An empty device class in a tree of its own. The catalogue is given this tree, which
        // keeps the ports of the machine out of the results.
        std::filesystem::create_directories(m_sysfs / "class" / "tty");
        args.insert(args.end(), {"--port-dir", m_ports.string(), "--registry", m_registry.string(),
                                 "--away", "100"});
        m_pProcess = std::make_unique<CSimProcess>(args, m_out);
    }

    CSimProcess& Process() { return *m_pProcess; }
    /// The port folder of controller `k` (0: the only one).
    std::filesystem::path Ports(int k = 0) const {
        // With several controllers each has a numbered subfolder; a single one puts its links
        // straight into the port folder.
        return k == 0 ? m_ports : m_ports / std::to_string(k);
    }
    // Reads the file again at each call, so it shows what the program has written up to now.
    std::string Output() const { return ReadFile(m_out); }
    /// The listed port whose device is `link`, waited for (the port's link comes a moment
    /// before its registry entry leads to it); false when it is not listed by then.
    bool Find(const std::filesystem::path& link, CPortInfo& port) const {
        const auto deadline = std::chrono::steady_clock::now() + kWait;
        CLinuxPortCatalogue catalogue(m_registry, m_sysfs);
        while (!catalogue.FindDevice(link.string(), port)) {
            // Checked only after a failed lookup, so the port is looked up at least once however
            // late this thread runs.
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }
    /// Waits until the port behind `link` is listed with another serial number than `serial`.
    bool WaitForSerialOtherThan(const std::filesystem::path& link, const std::string& serial,
                                CPortInfo& port) const {
        const auto deadline = std::chrono::steady_clock::now() + kWait;
        while (std::chrono::steady_clock::now() < deadline) {
            CLinuxPortCatalogue catalogue(m_registry, m_sysfs);
            // The next unit comes back under the same link, so the link cannot tell two units
            // apart and the serial has to. A lookup that fails while no unit is plugged in just
            // leads to another round. Use `port` only after true, as it may still describe the old
            // unit.
            if (catalogue.FindDevice(link.string(), port) && port.strSerial != serial) {
                return true;
            }
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

  private:
    std::filesystem::path m_ports;
    std::filesystem::path m_registry;
    std::filesystem::path m_out;
    std::filesystem::path m_sysfs;
    std::unique_ptr<CSimProcess> m_pProcess;
};

// Opens the port for this one question and closes it on return. It reads 8 bytes, the length of a
// version reply such as "01.033" with CR and LF. A port that cannot be used gives a text that
// matches no expected reply, so the failure explains itself.
std::string Ask(const std::filesystem::path& link, const std::string& command) {
    CPtyClient client;
    if (!client.Open(link) || !client.Write(command)) {
        return "(no port)";
    }
    const std::vector<std::uint8_t> reply = client.Read(8, kWait);
    return std::string(reply.begin(), reply.end());
}

// Sends one frame in a session of its own and gives the four reply bytes as hex text. The client
// is gone on return, which the operator tests rely on: nobody holds the port afterwards.
std::string Send(const std::filesystem::path& link, const std::vector<std::uint8_t>& frame) {
    CPtyClient client;
    if (!client.Open(link) || !client.Write(frame)) {
        return "(no port)";
    }
    return HexBytes(client.Read(4, kWait));
}

// One case: the arguments added to those of CSimRun, and the check that is called while the
// program runs.
struct CBehaviour {
    const char* name;
    std::vector<std::string> args;
    std::function<void(CSimRun&)> check;
};

// GoogleTest finds this by argument lookup and prints the name in place of the raw bytes of the
// struct.
void PrintTo(const CBehaviour& behaviour, std::ostream* out) {
    *out << behaviour.name;
}

class SimBehaviourTest : public ::testing::TestWithParam<CBehaviour> {};

TEST_P(SimBehaviourTest, HoldsThroughTheProgram) {
    CTempDir dir;
    CSimRun run(dir, GetParam().args);
    // A failed ASSERT inside the check leaves only the check, so the program is still stopped
    // below and its exit code is still looked at.
    GetParam().check(run);
    run.Process().Signal(SIGTERM);
    EXPECT_EQ(run.Process().Wait(), 0) << run.Output();
}

// Collects each value in a set, where duplicates collapse: if two controllers shared a COM number,
// the set would hold 2 entries, not 3.
void DistinctControllers(CSimRun& run) {
    std::set<int> numbers;
    std::set<std::string> locations;
    std::set<std::string> serials;
    for (int k = 1; k <= 3; ++k) {
        const std::filesystem::path link = run.Ports(k) / "update";
        ASSERT_TRUE(WaitForPath(link, true, kWait)) << link;
        CPortInfo port;
        ASSERT_TRUE(run.Find(link, port)) << link;
        EXPECT_EQ(port.strProductId, "0001");
        EXPECT_TRUE(port.strLocation.ends_with("-" + std::to_string(k))) << port.strLocation;
        numbers.insert(port.nCom);
        locations.insert(port.strLocation);
        serials.insert(port.strSerial);
        // Each answers on its own port.
        EXPECT_EQ(Send(link, StartFrame(kWindowStart, kWindowEnd)), "00 02 00 FD");
    }
    EXPECT_EQ(numbers.size(), 3u);
    EXPECT_EQ(locations.size(), 3u);
    EXPECT_EQ(serials.size(), 3u);
}

// The same frame goes to both controllers, so the difference in the replies comes from the rule
// given to controller 2. In both replies the bytes add up to FF: 02 + 00 + FD and 02 + F0 + 0D.
void FaultForOneController(CSimRun& run) {
    ASSERT_TRUE(WaitForPath(run.Ports(2) / "update", true, kWait));
    EXPECT_EQ(Send(run.Ports(1) / "update", StartFrame(kWindowStart, kWindowEnd)), "00 02 00 FD");
    EXPECT_EQ(Send(run.Ports(2) / "update", StartFrame(kWindowStart, kWindowEnd)), "00 02 F0 0D");
}

// Controller 1 has no version of its own and reports the default, which shows that "2/" did not
// spill over.
void VersionForOneController(CSimRun& run) {
    ASSERT_TRUE(WaitForPath(run.Ports(2) / "normal", true, kWait));
    EXPECT_EQ(Ask(run.Ports(1) / "normal", "FV_FR:\r\n"), "01.032\r\n");
    EXPECT_EQ(Ask(run.Ports(2) / "normal", "FV_FR:\r\n"), "01.033\r\n");
}

void RestartOfOneController(CSimRun& run) {
    ASSERT_TRUE(WaitForPath(run.Ports(2) / "update", true, kWait));
    // The command uses the same number as the port folder. Controller 1 is looked at after
    // controller 2 has changed ports, so a restart that reached both would have had time to show.
    ASSERT_TRUE(run.Process().Say("restart 2\n"));
    EXPECT_TRUE(WaitForPath(run.Ports(2) / "normal", true, kWait));
    EXPECT_TRUE(std::filesystem::exists(run.Ports(1) / "update"));
    EXPECT_FALSE(std::filesystem::exists(run.Ports(1) / "normal"));
}

void OperatorPutsAUnitIntoUpdateMode(CSimRun& run) {
    ASSERT_TRUE(WaitForPath(run.Ports() / "normal", true, kWait));
    // The normal port has to be seen first; this wait then covers the 0.2 s until the operator
    // acts and the time the port is away.
    EXPECT_TRUE(WaitForPath(run.Ports() / "update", true, kWait));
    EXPECT_FALSE(std::filesystem::exists(run.Ports() / "normal"));
    CPortInfo port;
    ASSERT_TRUE(run.Find(run.Ports() / "update", port));
    // Still the first unit: a change of mode gives it another port but not another serial number.
    EXPECT_TRUE(port.strSerial.ends_with("-1")) << port.strSerial;
}

void OperatorUnplugsACurrentUnit(CSimRun& run) {
    const std::filesystem::path normal = run.Ports() / "normal";
    ASSERT_TRUE(WaitForPath(normal, true, kWait));
    CPortInfo first;
    // The serial is noted while the unit is still plugged in, because the wait further down
    // compares against it.
    ASSERT_TRUE(run.Find(normal, first));
    // This is the version the operator counts as current. The case sets --enter-update-after to 2
    // s, which leaves time to ask on the normal port.
    EXPECT_EQ(Ask(normal, "FV_FR:\r\n"), "01.033\r\n");
    // Left alone: unplugged, never put into update mode; the next unit comes in normal mode.
    ASSERT_TRUE(WaitForPath(normal, false, kWait));
    CPortInfo next;
    ASSERT_TRUE(run.WaitForSerialOtherThan(normal, first.strSerial, next)) << run.Output();
    // Location and COM number belong to the place where units are plugged in and stay the same;
    // only the serial moves on, from -1 to -2.
    EXPECT_EQ(next.strLocation, first.strLocation);
    EXPECT_EQ(next.nCom, first.nCom);
    EXPECT_TRUE(next.strSerial.ends_with("-2")) << next.strSerial;
    EXPECT_EQ(run.Output().find("F1 + Restart"), std::string::npos) << run.Output();
}

void OperatorGivesUpAStoppedWrite(CSimRun& run) {
    const std::filesystem::path update = run.Ports() / "update";
    ASSERT_TRUE(WaitForPath(update, true, kWait));
    CPortInfo first;
    // Must come before the frame is sent: once the write has stopped, the operator may unplug this
    // unit at any moment after 0.2 s.
    ASSERT_TRUE(run.Find(update, first));
    EXPECT_EQ(Send(update, StartFrame(kWindowStart, kWindowEnd)), "00 02 F0 0D");
    CPortInfo next;
    // The case starts units in update mode, so the replacement appears under the same link and is
    // recognised by its serial.
    ASSERT_TRUE(run.WaitForSerialOtherThan(update, first.strSerial, next)) << run.Output();
    EXPECT_NE(run.Output().find("unplugged"), std::string::npos) << run.Output();
}

// Each name becomes part of a test name, so it may hold only letters, digits and underscores. The
// short delays keep the operator cases quick.
INSTANTIATE_TEST_SUITE_P(
    Behaviours, SimBehaviourTest,
    ::testing::Values(
        CBehaviour{"ControllersHaveDistinctPortsLocationsAndSerials",
                   {"--controllers", "3"},
                   DistinctControllers},
        CBehaviour{"AFaultForOneControllerLeavesTheOthers",
                   {"--controllers", "2", "--fault", "2/start:stop"},
                   FaultForOneController},
        CBehaviour{"AVersionForOneController",
                   {"--controllers", "2", "--mode", "normal", "--fw-version", "2/01.033"},
                   VersionForOneController},
        CBehaviour{"RestartOfOneController", {"--controllers", "2"}, RestartOfOneController},
        CBehaviour{"OperatorPutsAUnitIntoUpdateMode",
                   {"--operator", "--enter-update-after", "0.2"},
                   OperatorPutsAUnitIntoUpdateMode},
        CBehaviour{"OperatorUnplugsAUnitFoundCurrent",
                   {"--operator", "--fw-version", "01.033", "--enter-update-after", "2",
                    "--leave-after", "0.1", "--arrive-after", "0.3"},
                   OperatorUnplugsACurrentUnit},
        CBehaviour{"OperatorUnplugsAUnitWhoseWriteStopped",
                   {"--operator", "--mode", "update", "--fault", "start:stop", "--give-up-after",
                    "0.2", "--arrive-after", "0.3"},
                   OperatorGivesUpAStoppedWrite}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
