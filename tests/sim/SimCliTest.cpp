#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <mutex>
#include <thread>

#include "serial/PortWatch.h"
#include "serial/linux/PortCatalogueLinux.h"
#include "sim/SimOptions.h"
#include "tests/sim/PtyClient.h"
#include "tests/sim/SimProcess.h"
#include "tests/sim/SimTestUtil.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace std::chrono_literals;
using corvanel::test::CTempDir;
using corvanel::test::HexBytes;
using corvanel::test::ReadFile;
using namespace simtest;

constexpr auto kWait = 5000ms;
// The port watch's waits: only keep a broken run from hanging.
constexpr auto kWatchWait = 10s;

std::string Program() {
    return CORVANEL_SIM_PROGRAM;
}

TEST(SimOptions, FullCommandLine) {
    CSimOptions options;
    std::string error;
    ASSERT_TRUE(ParseSimOptions({"--mode",
                                 "normal",
                                 "--fw-version",
                                 "01.031",
                                 "--link",
                                 "uart:9600",
                                 "--fault",
                                 "data#3:noreply",
                                 "--fault",
                                 "FV_FS:reply=x",
                                 "--trace",
                                 "t.txt",
                                 "--dump",
                                 "d.bin",
                                 "--dump-whole",
                                 "--registry",
                                 "r.txt",
                                 "--port-dir",
                                 "p",
                                 "--away",
                                 "250",
                                 "--quiet",
                                 "--update-id",
                                 "ABCD:12ef",
                                 "--normal-id",
                                 "abcd:12f0",
                                 "--usb-serial",
                                 "SN 1",
                                 "--usb-location",
                                 "bench-3",
                                 "--restart-after",
                                 "0.25"},
                                options, &error))
        << error;
    const CSimConfig& config = options.m_config;
    EXPECT_EQ(config.m_startMode, ESimMode::Normal);
    EXPECT_EQ(config.m_strVersion, "01.031");
    EXPECT_EQ(config.m_link.m_nBaud, 9600u);
    ASSERT_EQ(config.m_faults.size(), 2u);
    EXPECT_EQ(config.m_faults[1].m_strReply, "x");
    EXPECT_EQ(options.m_tracePath, "t.txt");
    EXPECT_EQ(config.m_dumpPath, "d.bin");
    EXPECT_TRUE(config.m_bDumpWhole);
    EXPECT_EQ(options.m_registryPath, "r.txt");
    EXPECT_EQ(config.m_portDir, "p");
    EXPECT_EQ(config.m_portAway.count(), 250);
    EXPECT_TRUE(options.m_bQuiet);
    EXPECT_EQ(config.m_updateId.strVendorId, "abcd");  // as sysfs shows ids
    EXPECT_EQ(config.m_updateId.strProductId, "12ef");
    EXPECT_EQ(config.m_normalId.strProductId, "12f0");
    EXPECT_EQ(config.m_strUsbSerial, "SN 1");
    EXPECT_EQ(config.m_strUsbLocation, "bench-3");
    ASSERT_TRUE(config.m_restartAfter.has_value());
    EXPECT_EQ(config.m_restartAfter->count(), 250);
}

TEST(SimOptions, UsbIdentityDefaultsAreTheSimulatorsOwn) {
    CSimOptions options;
    std::string error;
    ASSERT_TRUE(ParseSimOptions({}, options, &error)) << error;
    const CSimConfig& config = options.m_config;
    EXPECT_EQ(config.m_updateId.strVendorId + ":" + config.m_updateId.strProductId, "1209:0001");
    EXPECT_EQ(config.m_normalId.strVendorId + ":" + config.m_normalId.strProductId, "1209:0002");
    EXPECT_EQ(config.m_strUsbSerial, "");
    EXPECT_EQ(config.m_strUsbLocation, "");  // made when the simulator starts
    EXPECT_FALSE(config.m_restartAfter.has_value());
    const std::string help = SimUsage();
    EXPECT_NE(help.find("made up for it"), std::string::npos);
    EXPECT_NE(help.find("corvanel ports"), std::string::npos);
}

class BadSimOptionsTest : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(BadSimOptionsTest, AreRefused) {
    CSimOptions options;
    std::string error;
    EXPECT_FALSE(ParseSimOptions(GetParam(), options, &error));
    EXPECT_FALSE(error.empty());
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, BadSimOptionsTest,
    ::testing::Values(
        std::vector<std::string>{"--mode", "boot"}, std::vector<std::string>{"--mode"},
        std::vector<std::string>{"--link", "rs485"}, std::vector<std::string>{"--fault", "data#3"},
        std::vector<std::string>{"--away", "1s"}, std::vector<std::string>{"--fw-version", ""},
        std::vector<std::string>{"--registry", "r", "--no-register"},
        std::vector<std::string>{"-x"}, std::vector<std::string>{"--update-id", "1209"},
        std::vector<std::string>{"--normal-id", "12g9:0002"},
        std::vector<std::string>{"--normal-id", "1209:00021"},
        std::vector<std::string>{"--usb-serial", ""},
        std::vector<std::string>{"--usb-location", "a\nb"},
        std::vector<std::string>{"--usb-location", std::string(129, 'x')},
        std::vector<std::string>{"--restart-after", "-1"},
        std::vector<std::string>{"--restart-after", "1.2345"},
        std::vector<std::string>{"--restart-after", "2."},
        std::vector<std::string>{"--restart-after", "3600.001"},
        std::vector<std::string>{"--restart-after"},
        // several controllers and the operator
        std::vector<std::string>{"--controllers", "0"},
        std::vector<std::string>{"--controllers", "65"},
        std::vector<std::string>{"--controllers", "two"}, std::vector<std::string>{"--controllers"},
        std::vector<std::string>{"--fault", "3/start:stop", "--controllers", "2"},
        std::vector<std::string>{"--fault", "0/start:stop"},
        std::vector<std::string>{"--fault", "2-/start:stop"},
        std::vector<std::string>{"--fault", "3-2/start:stop"},
        std::vector<std::string>{"--fault", "2/start"},
        std::vector<std::string>{"--fw-version", "2/01.033"},
        std::vector<std::string>{"--fw-version", "1/"},
        std::vector<std::string>{"--leave-after", "1"},
        std::vector<std::string>{"--operator", "--give-up-after", "1.2345"},
        std::vector<std::string>{"--dump", "f", "--controllers", "2"}));

TEST(SimProgram, HelpAndBadOption) {
    CTempDir dir;
    const std::string program = Program();
    const std::string out = (dir.Path() / "out.txt").string();
    ASSERT_EQ(std::system((program + " --help > " + out).c_str()), 0);
    const std::string help = ReadFile(out);
    EXPECT_NE(help.find("SELECTOR[#K]:FAULT"), std::string::npos);
    EXPECT_NE(help.find("refuse[*N]"), std::string::npos);
    EXPECT_NE(help.find("--controllers N"), std::string::npos);
    EXPECT_NE(help.find("--operator"), std::string::npos);
    EXPECT_NE(help.find("'2/data#40:hangup=1s'"), std::string::npos);
    const int status = std::system((program + " --link serial 2> " + out).c_str());
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_NE(ReadFile(out).find("bad link 'serial'"), std::string::npos);
}

TEST(SimProgram, VersionEndsAtOnceAndTakesNoValue) {
    CTempDir dir;
    const std::string program = Program();
    const std::string out = (dir.Path() / "out.txt").string();
    ASSERT_EQ(std::system((program + " --version > " + out).c_str()), 0);
    EXPECT_EQ(ReadFile(out), "corvanel-sim " CORVANEL_PROJECT_VERSION " (firmware 01.033)\n");
    // The registered version has an option of its own; a value after --version is refused
    // rather than starting a controller with another version than asked for.
    const int status = std::system((program + " --version 01.031 2> " + out).c_str());
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_NE(ReadFile(out).find("unknown option '01.031'"), std::string::npos);
}

TEST(SimProgram, WritesRestartsDumpsAndCleansUpOnSigterm) {
    CTempDir dir;
    const std::filesystem::path ports = dir.Path() / "ports";
    const std::filesystem::path dump = dir.Path() / "flash.bin";
    const std::filesystem::path trace = dir.Path() / "trace.txt";
    CSimProcess sim({"--no-register", "--port-dir", ports.string(), "--dump", dump.string(),
                     "--trace", trace.string(), "--away", "50", "--fw-version", "01.031"});
    ASSERT_TRUE(WaitForPath(ports / "update", true, kWait));
    {
        CPtyClient client;
        ASSERT_TRUE(client.Open(ports / "update"));
        for (const auto& frame : {StartFrame(kWindowStart, kWindowStart + 2),
                                  DataFrame(kWindowStart, {0xC0, 0xDE}), EndFrame()}) {
            ASSERT_TRUE(client.Write(frame));
            EXPECT_EQ(HexBytes(client.Read(4, kWait)), "00 02 00 FD");
        }
    }
    ASSERT_TRUE(sim.Say("restart\n"));
    ASSERT_TRUE(WaitForPath(ports / "normal", true, kWait));
    EXPECT_FALSE(std::filesystem::exists(ports / "update"));
    {
        CPtyClient client;
        ASSERT_TRUE(client.Open(ports / "normal"));
        ASSERT_TRUE(client.Write("FV_FR:\r\n"));
        const std::vector<std::uint8_t> reply = client.Read(8, kWait);
        EXPECT_EQ(std::string(reply.begin(), reply.end()), "01.031\r\n");
    }
    sim.Signal(SIGUSR1);
    ASSERT_TRUE(WaitForPath(ports / "update", true, kWait));
    sim.Signal(SIGTERM);
    EXPECT_EQ(sim.Wait(), 0);
    EXPECT_FALSE(std::filesystem::exists(ports / "update"));
    EXPECT_FALSE(std::filesystem::exists(ports / "normal"));
    EXPECT_EQ(ReadFile(dump), std::string("\xC0\xDE\xFF", 3));
    const std::string lines = ReadFile(trace);
    EXPECT_NE(lines.find("end#1 write finished -> 00 02 00 FD"), std::string::npos) << lines;
    EXPECT_NE(lines.find("\"FV_FR:\\r\\n\" -> \"01.031\\r\\n\""), std::string::npos) << lines;
}

TEST(SimProgram, RegistersItsPortsAndRemovesThemOnSigint) {
    CTempDir dir;
    const std::filesystem::path ports = dir.Path() / "ports";
    const std::filesystem::path registry = dir.Path() / "ComPorts.txt";
    CSimProcess sim({"--registry", registry.string(), "--port-dir", ports.string(), "--quiet"});
    ASSERT_TRUE(WaitForPath(ports / "update", true, kWait));
    const std::string entries = ReadFile(registry);
    EXPECT_NE(entries.find("COM1 manual \"" + (ports / "update").string() +
                           "\" \"Stage Controller Usb Cdc Port\""),
              std::string::npos)
        << entries;
    EXPECT_NE(entries.find("COM2 manual \"" + (ports / "normal").string() + "\""),
              std::string::npos)
        << entries;
    sim.Signal(SIGINT);
    EXPECT_EQ(sim.Wait(), 0);
    const std::string after = ReadFile(registry);
    EXPECT_EQ(after.find("COM1 manual"), std::string::npos) << after;
    EXPECT_EQ(after.find("COM2 manual"), std::string::npos) << after;
    EXPECT_FALSE(std::filesystem::exists(ports / "update"));
}

// Simulators started without a port folder share the default one out: the second takes
// "corvanel-sim-2" beside it rather than being refused.
TEST(SimProgram, TwoOnTheDefaultPortFolder) {
    CTempDir dir;
    const std::filesystem::path runtime = dir.Path() / "run";
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    const corvanel::test::CScopedEnv env("XDG_RUNTIME_DIR", runtime.string());
    CSimProcess first({"--no-register", "--quiet"});
    ASSERT_TRUE(WaitForPath(runtime / "corvanel-sim" / "update", true, kWait));
    CSimProcess second({"--no-register", "--quiet"});
    EXPECT_TRUE(WaitForPath(runtime / "corvanel-sim-2" / "update", true, kWait));
    first.Signal(SIGTERM);
    second.Signal(SIGTERM);
    EXPECT_EQ(first.Wait(), 0);
    EXPECT_EQ(second.Wait(), 0);
}

// The port watch against the program through the port catalogue, as `update` will use it: after
// a write the simulator restarts by itself, its update port vanishes and its normal port
// appears at the same location.
TEST(SimProgram, RestartAfterAWriteIsAVanishAndAnAppearAtTheSameLocationToThePortWatch) {
    CTempDir dir;
    std::filesystem::create_directories(dir.Path() / "sys" / "class" / "tty");
    const std::filesystem::path registry = dir.Path() / "ComPorts.txt";
    const std::filesystem::path ports = dir.Path() / "ports";
    CSimProcess sim({"--registry", registry.string(), "--port-dir", ports.string(), "--quiet",
                     "--away", "100", "--restart-after", "0.2", "--usb-location", "bench-3",
                     "--usb-serial", "SIM1"});
    CLinuxPortCatalogue catalogue(registry, dir.Path() / "sys");
    CPortWatch watch(catalogue);
    std::mutex mutex;
    std::vector<CPortEvent> events;
    watch.SetListener([&](const CPortEvent& event) {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(event);
    });
    watch.Start();

    const auto at = [](const std::string& product) {
        return [product](const CPortInfo& port) {
            return port.strLocation == "bench-3" && port.strVendorId == "1209" &&
                   port.strProductId == product;
        };
    };
    CPortInfo update;
    ASSERT_EQ(watch.WaitForPort(at("0001"), CPortWatch::Clock::now() + kWatchWait, {}, update),
              EWatchWait::Found);
    EXPECT_EQ(update.strSerial, "SIM1");
    {
        CPtyClient client;
        ASSERT_TRUE(client.Open(update.strDevice));
        for (const auto& frame : {StartFrame(kWindowStart, kWindowStart + 1),
                                  DataFrame(kWindowStart, {0x5A}), EndFrame()}) {
            ASSERT_TRUE(client.Write(frame));
            EXPECT_EQ(HexBytes(client.Read(4, kWait)), "00 02 00 FD");
        }
    }
    EXPECT_EQ(watch.WaitForVanish(update, CPortWatch::Clock::now() + kWatchWait, {}),
              EWatchWait::Found);
    CPortInfo normal;
    ASSERT_EQ(watch.WaitForPort(at("0002"), CPortWatch::Clock::now() + kWatchWait, {}, normal),
              EWatchWait::Found);
    EXPECT_NE(normal.nCom, update.nCom);
    EXPECT_EQ(normal.strDevice, (ports / "normal").string());
    watch.Stop();

    // The stream says the same, in order: the update port came, went, the normal port came.
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<std::string> seen;
    for (const CPortEvent& event : events) {
        seen.push_back(std::string(event.eKind == CPortEvent::EKind::Appeared ? "+" : "-") +
                       event.port.strProductId + "@" + event.port.strLocation);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"+0001@bench-3", "-0001@bench-3", "+0002@bench-3"}));
}

}  // namespace
