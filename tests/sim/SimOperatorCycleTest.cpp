// The operator's whole cycle at two controllers, driven by the real `corvanel write` and
// `corvanel register`: each unit is put into update mode, written, restarted, registered and
// unplugged, and a new unit with a new serial number takes its place.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "serial/linux/PortCatalogueLinux.h"
#include "tests/sim/PtyClient.h"
#include "tests/sim/SimProcess.h"
#include "tests/sim/SimTestUtil.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace std::chrono_literals;
using corvanel::test::CTempDir;
using corvanel::test::ReadFile;
using namespace simtest;

constexpr auto kWait = 10s;

/// An Intel HEX image of `data` at the window's start, in 32-byte records.
std::string HexImage(const std::vector<std::uint8_t>& data) {
    const auto record = [](std::uint16_t address, std::uint8_t type,
                           const std::vector<std::uint8_t>& bytes) {
        std::vector<std::uint8_t> all = {static_cast<std::uint8_t>(bytes.size()),
                                         static_cast<std::uint8_t>(address >> 8),
                                         static_cast<std::uint8_t>(address & 0xFF), type};
        all.insert(all.end(), bytes.begin(), bytes.end());
        unsigned sum = 0;
        std::string line = ":";
        char hex[3];
        for (std::uint8_t byte : all) {
            sum += byte;
            std::snprintf(hex, sizeof hex, "%02X", byte);
            line += hex;
        }
        std::snprintf(hex, sizeof hex, "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
        return line + hex + "\n";
    };
    std::string text = record(0, 0x04, {0xFF, 0xF8});
    for (std::size_t at = 0; at < data.size(); at += 32) {
        const std::size_t end = std::min(data.size(), at + 32);
        text += record(static_cast<std::uint16_t>(at), 0x00,
                       std::vector<std::uint8_t>(data.begin() + static_cast<std::ptrdiff_t>(at),
                                                 data.begin() + static_cast<std::ptrdiff_t>(end)));
    }
    return text + record(0, 0x01, {});
}

/// `corvanel ARGS` with its configuration and state in `dir`; its exit status.
int Tool(const CTempDir& dir, const std::string& args) {
    const std::string command = "XDG_CONFIG_HOME='" + (dir.Path() / "config").string() +
                                "' XDG_STATE_HOME='" + (dir.Path() / "state").string() + "' '" +
                                CORVANEL_TOOL_PROGRAM + "' " + args + " > '" +
                                (dir.Path() / "tool-out.txt").string() + "' 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

/// The serial number the catalogue lists for the port behind `link`, waited for (the port's
/// link comes a moment before its registry entry leads to it); empty when none is by then.
std::string SerialAt(const std::filesystem::path& registry, const std::filesystem::path& sysfs,
                     const std::filesystem::path& link) {
    CLinuxPortCatalogue catalogue(registry, sysfs);
    CPortInfo port;
    const auto deadline = std::chrono::steady_clock::now() + 1s;
    while (!catalogue.FindDevice(link.string(), port)) {
        if (std::chrono::steady_clock::now() > deadline) {
            return {};
        }
        std::this_thread::sleep_for(10ms);
    }
    return port.strSerial;
}

TEST(SimOperatorCycle, WriteAndRegisterLeadToTheNextUnitAtEachController) {
    CTempDir dir;
    const std::filesystem::path ports = dir.Path() / "ports";
    const std::filesystem::path registry = dir.Path() / "ComPorts.txt";
    const std::filesystem::path dumps = dir.Path() / "dumps";
    const std::filesystem::path sysfs = dir.Path() / "sys";
    std::filesystem::create_directories(sysfs / "class" / "tty");
    std::filesystem::create_directories(dumps);
    std::vector<std::uint8_t> data(1000);
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<std::uint8_t>(i * 7 + 3);
    }
    const std::filesystem::path image = dir.Path() / "image.hex";
    std::ofstream(image) << HexImage(data);

    CSimProcess sim(
        {"--controllers", "2", "--operator", "--port-dir", ports.string(), "--registry",
         registry.string(), "--away", "100", "--dump-dir", dumps.string(), "--enter-update-after",
         "0.2", "--restart-after", "0.2", "--leave-after", "0.3", "--arrive-after", "0.3"},
        dir.Path() / "sim-out.txt");
    for (int k = 1; k <= 2; ++k) {
        const std::filesystem::path update = ports / std::to_string(k) / "update";
        const std::filesystem::path normal = ports / std::to_string(k) / "normal";
        ASSERT_TRUE(WaitForPath(update, true, kWait)) << ReadFile(dir.Path() / "sim-out.txt");
        const std::string serial = SerialAt(registry, sysfs, update);
        EXPECT_TRUE(serial.ends_with("-" + std::to_string(k) + "-1")) << serial;
        ASSERT_EQ(
            Tool(dir, "write --quiet --port '" + update.string() + "' '" + image.string() + "'"), 0)
            << ReadFile(dir.Path() / "tool-out.txt");
        ASSERT_TRUE(WaitForPath(normal, true, kWait));
        ASSERT_EQ(Tool(dir, "register --port '" + normal.string() + "'"), 0)
            << ReadFile(dir.Path() / "tool-out.txt");
        // Unplugged once registered; the next unit comes in normal mode, then goes into
        // update mode with a serial number of its own.
        const auto deadline = std::chrono::steady_clock::now() + kWait;
        std::string next;
        while (std::chrono::steady_clock::now() < deadline && (next.empty() || next == serial)) {
            std::this_thread::sleep_for(20ms);
            next = SerialAt(registry, sysfs, update);
        }
        EXPECT_TRUE(next.ends_with("-" + std::to_string(k) + "-2"))
            << next << "\n"
            << ReadFile(dir.Path() / "sim-out.txt");

        std::vector<std::uint8_t> window(kWindowEnd - kWindowStart + 1, 0xFF);
        std::copy(data.begin(), data.end(), window.begin());
        const std::string dump = ReadFile(dumps / (serial + ".bin"));
        EXPECT_TRUE(dump == std::string(window.begin(), window.end()))
            << "the flash of " << serial << " is not the image (" << dump.size() << " bytes)";
    }
    const std::string events = ReadFile(dir.Path() / "sim-out.txt");
    EXPECT_NE(events.find("[1] operator: unit 1"), std::string::npos) << events;
    EXPECT_NE(events.find("[2] operator: unit 2"), std::string::npos) << events;
    sim.Signal(SIGTERM);
    EXPECT_EQ(sim.Wait(), 0);
}

}  // namespace
