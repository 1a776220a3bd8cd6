// The registry against what may stand in its place (a FIFO, a device, a runaway file) and
// against many entries.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "app/TextFile.h"
#include "serial/linux/ComRegistryTextLinux.h"
#include "serial/linux/PortDiscoveryLinux.h"
#include "tests/serial/linux/SysfsFixtureLinux.h"
#include "tests/support/ResultText.h"
#include "tests/support/TestSupport.h"

using corvanel::test::Failed;
using corvanel::test::Taken;

namespace {

namespace fs = std::filesystem;
using corvanel::test::CSysfsFixture;
using corvanel::test::CTempDir;
using corvanel::test::CUnusableFileKind;
using corvanel::test::ReadFile;
using corvanel::test::UnusableFileKinds;
using corvanel::test::WriteText;

// The parameter's fnMake puts one kind of unusable file at the registry's path, so the same checks
// run against each kind.
class RegistryFileKindTest : public ::testing::TestWithParam<CUnusableFileKind> {};

TEST_P(RegistryFileKindTest, IsReportedUnreadableAtOnceAndLeftInPlace) {
    CTempDir dir;
    const fs::path file = dir.Path() / "ComPorts.txt";
    GetParam().fnMake(file);
    // lstat looks at the path without opening it, so taking the inode cannot block on a FIFO. It
    // is compared again at the end, after reading, discovery and adding have been tried.
    struct stat before {};
    ASSERT_EQ(::lstat(file.c_str(), &before), 0);
    CSysfsFixture sysfs(dir.Path() / "sys");
    // One plugged device gives discovery something to number; with the registry unreadable it must
    // come back in unnumbered instead.
    CSysfsFixture::CUsb usb;
    sysfs.AddAcm("ttyACM0", usb);
    CComRegistry registry(file, dir.Path() / "sys");

    std::string error;
    std::vector<CComEntry> entries;
    EXPECT_FALSE(Taken(registry.ReadEntries(entries), error));
    EXPECT_NE(error.find("COM registry unreadable"), std::string::npos) << error;
    std::vector<CPortInfo> unnumbered;
    EXPECT_TRUE(DiscoverPorts(registry, &error, &unnumbered).empty());
    EXPECT_EQ(unnumbered.size(), 1u);
    EXPECT_NE(error.find("unreadable"), std::string::npos) << error;
    EXPECT_EQ(Taken(registry.ResolvePort(1), error), "");
    // Adding has to fail: a fresh registry written over the path would lose whatever stands there,
    // and the inode check below would show it.
    EXPECT_TRUE(Failed(registry.AddManual("/dev/pts/9", "x"), error));
    struct stat after {};
    ASSERT_EQ(::lstat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the file in place was replaced";
}

INSTANTIATE_TEST_SUITE_P(Kinds, RegistryFileKindTest,
                         ::testing::ValuesIn(UnusableFileKinds(
                             "COM1 usb 1a2b 3c4d \"SN\" 00 \"x\"\n", '#', kMaxSmallTextFile)),
                         [](const auto& param) { return param.param.strName; });

// Number and serial are separate so that two numbers can be given the same port: UsbLine(19000,
// 500) has the key of COM500.
std::string UsbLine(int n, int serial) {
    return "COM" + std::to_string(n) + " usb 1a2b 3c4d \"S" + std::to_string(serial) +
           "\" 00 \"Stage\"\n";
}

TEST(LargeRegistryTest, RepeatsAnywhereAreFoundAndOnlyTheirNumbersAreInDoubt) {
    // 20,000 entries; COM500 and COM19000 name the same port, COM7 stands twice.
    std::string text;
    for (int n = 1; n <= 20000; ++n) {
        text += UsbLine(n, n == 19000 ? 500 : n);
    }
    // The second COM7 has a serial of its own, S70000, so here the number repeats and not the
    // port.
    text += UsbLine(7, 70000);
    const CComRegistryText parsed = ParseComRegistry(text);
    EXPECT_EQ(parsed.lines.size(), 20001u);
    EXPECT_EQ(parsed.doubtful, (std::set<int>{7, 500, 19000}));
    // Problems are counted by repeat, not by line: two repeats put three numbers in doubt, and
    // four lines drop out of Trusted because COM7 has two.
    EXPECT_EQ(parsed.problems.size(), 2u);
    EXPECT_EQ(parsed.Trusted().size(), 20001u - 4u);
    // Numbers in doubt stay taken; if they counted as free, 7 would be handed out again.
    EXPECT_EQ(parsed.LowestFree(), 20001);

    // The index counts entries from zero, so 11999 is COM12000 and 499 is COM500, one of the
    // doubtful ones.
    CComKey known = parsed.lines[11999].entry.key;
    CComKey doubtful = parsed.lines[499].entry.key;
    CComKey unknown = known;
    unknown.strId = "S-none";
    // Answers come in the order of the keys asked for, with 0 both for a key that no line has and
    // for one in doubt.
    EXPECT_EQ(KnownNumbers(parsed, {unknown, known, doubtful}), (std::vector<int>{0, 12000, 0}));
}

TEST(LargeRegistryTest, ThousandsOfFirstSightingsFillTheGapsLowestFirst) {
    CTempDir dir;
    const fs::path file = dir.Path() / "ComPorts.txt";
    // Numbers 2, 4, 6, ... 2000 are taken.
    std::string text;
    for (int n = 2; n <= 2000; n += 2) {
        // These serials begin with S and those of the devices below with N, so no device is known
        // beforehand.
        text += UsbLine(n, 100000 + n);
    }
    WriteText(file, text);
    std::vector<CTtyDevice> devices(3000);
    for (std::size_t i = 0; i < devices.size(); ++i) {
        devices[i].bUsb = true;
        devices[i].strVendorId = "1a2b";
        devices[i].strProductId = "3c4d";
        devices[i].strSerial = "N" + std::to_string(i);
        devices[i].strInterface = "00";
    }
    CComRegistry registry(file, dir.Path() / "sys");
    std::vector<int> numbers;
    std::string error;
    ASSERT_TRUE(Taken(registry.NumberDevices(devices, numbers), error)) << error;
    for (std::size_t i = 0; i < devices.size(); ++i) {
        // 1, 3, ... 1999 first, then 2001 onwards.
        const int expected = i < 1000 ? static_cast<int>(2 * i + 1) : static_cast<int>(i + 1001);
        // Device 999 gets 2 * 999 + 1 = 1999, the last gap; device 1000 gets 1000 + 1001 = 2001,
        // the first number past COM2000; device 2999 gets 4000.
        ASSERT_EQ(numbers[i], expected) << "device " << i;
    }
    const std::string written = ReadFile(file);
    EXPECT_EQ(written.substr(0, text.size()), text);
    EXPECT_NE(written.find("COM4000 usb 1a2b 3c4d \"N2999\" 00"), std::string::npos);

    // Asked again, the devices are found by their keys, so they keep their numbers and nothing is
    // appended.
    std::vector<int> again;
    ASSERT_TRUE(Taken(registry.NumberDevices(devices, again), error)) << error;
    EXPECT_EQ(again, numbers);
    EXPECT_EQ(ReadFile(file), written);
}

}  // namespace
