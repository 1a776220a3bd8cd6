/*
 * Checks that a serial port keeps its COM number across replugging, damage to the registry file
 * and simultaneous writers. Most cases put devices into a made-up sysfs tree, run discovery, which
 * records first sightings in a temporary registry file, and then compare numbers, resolved paths
 * and the file's exact text. Manual entries take the other way in, through AddManual and
 * RemoveManual, and share the same numbers. The parsing test works on text alone, while the last
 * two tests let several registry objects, in threads and then in processes, write to one file.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <thread>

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
using corvanel::test::ReadFile;
using corvanel::test::WriteText;

// Gives a test an empty sysfs tree, a registry over it and one USB device to plug in. The members
// are built in the order they are declared, so m_dir must stay first: the other paths come from
// it.
class ComRegistryTest : public ::testing::Test {
  protected:
    ComRegistryTest() {
        m_controller.strSerial = "SN1";
        m_controller.strBusPath = "1-1";
    }
    // Looking up a number is not passive: discovery records a device seen for the first time, so a
    // call here may add a line to the registry file. The result is 0 when the port is not listed
    // with a number.
    int NumberOf(const std::string& kernelName) {
        std::string error;
        for (const CPortInfo& port : DiscoverPorts(m_registry, &error)) {
            if (port.strKernelName == kernelName) {
                return port.nCom;
            }
        }
        return 0;
    }

    CTempDir m_dir;
    CSysfsFixture m_sysfs{m_dir.Path() / "sys"};
    // Tests that write no registry text of their own do not make these folders either, so
    // recording the first entry has to work without them.
    fs::path m_file = m_dir.Path() / "config" / "CorvanelGUI" / "ComPorts.txt";
    CComRegistry m_registry{m_file, m_dir.Path() / "sys"};
    CSysfsFixture::CUsb m_controller;
};

TEST_F(ComRegistryTest, FirstSightingTakesTheLowestFreeNumber) {
    WriteText(m_file,
              "# kept by hand\n"
              "COM1 manual \"/dev/pts/7\" \"a\"\n"
              "COM3 kernel \"ttyS9\" \"b\"\n");
    // COM1 and COM3 are taken by the lines above, so the first gap is 2; once that is filled, the
    // next device gets 4.
    m_sysfs.AddAcm("ttyACM0", m_controller);
    EXPECT_EQ(NumberOf("ttyACM0"), 2);

    CSysfsFixture::CUsb other = m_controller;
    // A different serial makes this another device although vendor and product are the same.
    other.strSerial = "SN2";
    other.strBusPath = "1-2";
    m_sysfs.AddAcm("ttyACM1", other);
    EXPECT_EQ(NumberOf("ttyACM1"), 4);
    // Existing lines and comments stay as they were; new ones are appended.
    EXPECT_EQ(ReadFile(m_file),
              "# kept by hand\n"
              "COM1 manual \"/dev/pts/7\" \"a\"\n"
              "COM3 kernel \"ttyS9\" \"b\"\n"
              "COM2 usb 1a2b 3c4d \"SN1\" 00 \"Stage Controller Usb Cdc Port\"\n"
              "COM4 usb 1a2b 3c4d \"SN2\" 00 \"Stage Controller Usb Cdc Port\"\n");
}

TEST_F(ComRegistryTest, ReplugKeepsTheNumberEvenUnderAnotherKernelName) {
    m_sysfs.AddAcm("ttyACM0", m_controller);
    ASSERT_EQ(NumberOf("ttyACM0"), 1);

    m_sysfs.Remove("ttyACM0");
    CSysfsFixture::CUsb other = m_controller;
    other.strSerial = "OTHER";
    other.strBusPath = "1-4";
    m_sysfs.AddAcm("ttyACM0", other);  // another device takes the kernel name meanwhile
    // COM1 stays reserved for the unplugged device, so the newcomer gets 2 even though it has the
    // same kernel name.
    EXPECT_EQ(NumberOf("ttyACM0"), 2);
    std::string error;
    // The number must not lead to the stranger that now is ttyACM0; a program opening COM1 would
    // otherwise talk to the wrong device.
    EXPECT_EQ(Taken(m_registry.ResolvePort(1), error), "");
    EXPECT_NE(error.find("not plugged in"), std::string::npos) << error;

    m_controller.strBusPath = "1-3";  // another USB socket, too
    m_sysfs.AddAcm("ttyACM1", m_controller);
    // The serial identifies the device here, so neither the new bus path nor the new kernel name
    // costs it its number, and resolving follows it to the path it has now.
    EXPECT_EQ(NumberOf("ttyACM1"), 1);
    EXPECT_EQ(m_registry.ResolvePort(1).Value(), "/dev/ttyACM1");
    EXPECT_EQ(m_registry.ResolveName("com1").Value(), "/dev/ttyACM1");
}

TEST_F(ComRegistryTest, ControllerInItsOtherModeGetsAnotherNumber) {
    m_sysfs.AddAcm("ttyACM0", m_controller);
    ASSERT_EQ(NumberOf("ttyACM0"), 1);
    m_sysfs.Remove("ttyACM0");
    // The product id is part of the key, so the same serial under another product id counts as a
    // first sighting.
    m_controller.strProductId = "000b";  // the loader enumerates with its own product id
    m_sysfs.AddAcm("ttyACM0", m_controller);
    EXPECT_EQ(NumberOf("ttyACM0"), 2);
}

TEST_F(ComRegistryTest, ManualEntriesAddResolveAndRemove) {
    // The file pts3 is really made, so its entry can resolve; pts4 below is just a name, which may
    // be entered but not resolved.
    const std::string pts = m_dir.Write("pts3", "").string();
    std::string error;
    EXPECT_TRUE(Failed(m_registry.AddManual("relative/path", "x"), error));
    EXPECT_FALSE(error.empty());

    // Quotes and backslashes in a description must be escaped when written, or the line could not
    // be read back as one entry.
    EXPECT_EQ(m_registry.AddManual(pts, "Virtual \"stage\" \\ controller").Value(), 1);
    const std::string second = (m_dir.Path() / "pts4").string();
    EXPECT_EQ(m_registry.AddManual(second, "line\nbreak").Value(), 2);
    // A path registered again keeps its number and takes the new description.
    EXPECT_EQ(m_registry.AddManual(pts, "Renamed").Value(), 1);

    std::vector<CComEntry> entries;
    ASSERT_TRUE(Taken(m_registry.ReadEntries(entries), error)) << error;
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].strDescription, "Renamed");
    EXPECT_EQ(entries[1].strDescription, "line\nbreak");  // escaped in the file, whole again here
    // A raw line break in the file would split the entry into two lines, and the second would not
    // be a valid one.
    EXPECT_EQ(ReadFile(m_file).find("line\nbreak"), std::string::npos);

    EXPECT_EQ(m_registry.ResolvePort(1).Value(), pts);
    EXPECT_EQ(Taken(m_registry.ResolveName("COM2"), error), "");  // its device does not exist
    EXPECT_NE(error.find("not present"), std::string::npos) << error;

    EXPECT_TRUE(m_registry.RemoveManual(1));
    // A second removal is told apart from a success by its cause, NotFound, which resolving the
    // removed number gives too.
    EXPECT_EQ(m_registry.RemoveManual(1).Cause(), ECause::NotFound);
    EXPECT_EQ(m_registry.ResolvePort(1).Cause(), ECause::NotFound);
    EXPECT_EQ(m_registry.AddManual("relative", "x").Cause(), ECause::BadFormat);
    EXPECT_EQ(m_registry.AddManual(pts, "Again").Value(), 1);  // the freed number comes back
}

TEST_F(ComRegistryTest, RemoveManualLeavesDeviceEntriesAlone) {
    m_sysfs.AddAcm("ttyACM0", m_controller);
    ASSERT_EQ(NumberOf("ttyACM0"), 1);
    const std::string before = ReadFile(m_file);
    std::string error;
    // COM1 exists but belongs to a USB device, so removing it as a manual entry is refused and the
    // file stays as it was.
    EXPECT_FALSE(Taken(m_registry.RemoveManual(1), error));
    EXPECT_EQ(ReadFile(m_file), before);
}

// One name a user may type, and whether it must resolve while COM1 is the sole recorded port.
struct CNameCase {
    const char* name;
    bool bFound;
};

class ResolveNameTest : public ComRegistryTest, public ::testing::WithParamInterface<CNameCase> {};

TEST_P(ResolveNameTest, AcceptsComNamesAndDevicePaths) {
    m_sysfs.AddAcm("ttyACM0", m_controller);
    ASSERT_EQ(NumberOf("ttyACM0"), 1);
    std::string error;
    const std::string device = Taken(m_registry.ResolveName(GetParam().name), error);
    if (GetParam().bFound) {
        EXPECT_FALSE(device.empty()) << error;
    } else {
        EXPECT_EQ(device, "");
        EXPECT_FALSE(error.empty());
    }
}

// A text with a slash passes as a device path without a look at whether it exists, as with
// ./x/update. Anything else must be COM, in either case, and a recorded number with nothing after
// it; COM99999999999 does not fit an int and must fail cleanly rather than wrap to some other
// number.
INSTANTIATE_TEST_SUITE_P(Cases, ResolveNameTest,
                         ::testing::Values(CNameCase{"COM1", true}, CNameCase{"com1", true},
                                           CNameCase{"/dev/ttyS7", true}, CNameCase{"COM2", false},
                                           CNameCase{"COM0", false}, CNameCase{"COM", false},
                                           CNameCase{"COM1x", false}, CNameCase{"1", false},
                                           CNameCase{"COM99999999999", false}, CNameCase{"", false},
                                           CNameCase{"./x/update", true},
                                           CNameCase{"ports/update", true}));

TEST_F(ComRegistryTest, UnwritableRegistryGivesNoNumberAndSaysWhy) {
    // A regular file where a folder is needed makes the write fail for root as well, which a
    // folder without write permission would not.
    WriteText(m_dir.Path() / "blocker", "a file where a folder should be");
    CComRegistry registry(m_dir.Path() / "blocker" / "ComPorts.txt", m_dir.Path() / "sys");
    m_sysfs.AddAcm("ttyACM0", m_controller);
    std::string error;
    std::vector<CPortInfo> unnumbered;
    EXPECT_TRUE(DiscoverPorts(registry, &error, &unnumbered).empty());
    // The device is still reported, with number 0, so a caller can show it and say why it has no
    // number.
    ASSERT_EQ(unnumbered.size(), 1u);
    EXPECT_EQ(unnumbered[0].nCom, 0);
    EXPECT_NE(error.find("cannot record"), std::string::npos) << error;
}

struct CDamageCase {
    const char* name;
    const char* text;
    int nTrusted;  // a number that must still resolve, or 0
    // A number the damage puts in doubt, which must not resolve, or 0 when the case has none to
    // check.
    int nDoubtful;
};

class DamagedRegistryTest : public ComRegistryTest,
                            public ::testing::WithParamInterface<CDamageCase> {};

TEST_P(DamagedRegistryTest, IsReportedAndLeftByteForByte) {
    const CDamageCase& c = GetParam();
    const std::string pts = m_dir.Write("pts", "").string();
    std::string text = c.text;
    // PTS in a case's text stands for the path of the file made above, which is known only at run
    // time.
    for (std::size_t at; (at = text.find("PTS")) != std::string::npos;) {
        text.replace(at, 3, pts);
    }
    WriteText(m_file, text);
    m_sysfs.AddAcm("ttyACM0", m_controller);  // a first sighting that must not be numbered

    std::string error;
    std::vector<CPortInfo> unnumbered;
    const std::vector<CPortInfo> ports = DiscoverPorts(m_registry, &error, &unnumbered);
    EXPECT_NE(error.find("damaged"), std::string::npos) << error;
    ASSERT_EQ(unnumbered.size(), 1u);
    EXPECT_EQ(unnumbered[0].strKernelName, "ttyACM0");
    EXPECT_EQ(m_registry.AddManual("/dev/pts/99", "x").Cause(), ECause::BadFormat);
    // Even the removal of an intact entry is refused, because it would rewrite a file that is
    // partly not understood. Cases without a trusted number try COM1.
    EXPECT_FALSE(Taken(m_registry.RemoveManual(c.nTrusted != 0 ? c.nTrusted : 1), error));
    EXPECT_EQ(ReadFile(m_file), text);

    if (c.nTrusted != 0) {
        // Entries that are not in doubt go on working.
        ASSERT_EQ(ports.size(), 1u);
        EXPECT_EQ(ports[0].nCom, c.nTrusted);
        EXPECT_EQ(Taken(m_registry.ResolvePort(c.nTrusted), error), pts) << error;
    }
    if (c.nDoubtful != 0) {
        EXPECT_EQ(Taken(m_registry.ResolvePort(c.nDoubtful), error), "");
        EXPECT_NE(error.find("damaged"), std::string::npos) << error;
    }
}

// A broken line still puts its number in doubt when that can be read, as COM2 in Garbage. In
// PortTwice two numbers claim ttyS0 and the second is the one checked. COM0 is not a valid number,
// so NoComNumber has none to doubt, and NotText has neither kind.
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedRegistryTest,
    ::testing::Values(
        CDamageCase{"Garbage", "COM5 manual \"PTS\" \"ok\"\nCOM2 something odd\n", 5, 2},
        CDamageCase{"NumberTwice",
                    "COM5 manual \"PTS\" \"ok\"\nCOM1 kernel \"ttyS0\" \"\"\n"
                    "COM1 kernel \"ttyS1\" \"\"\n",
                    5, 1},
        CDamageCase{"PortTwice",
                    "COM5 manual \"PTS\" \"ok\"\nCOM1 kernel \"ttyS0\" \"\"\n"
                    "COM2 kernel \"ttyS0\" \"\"\n",
                    5, 2},
        CDamageCase{"OpenQuote", "COM5 manual \"PTS\" \"ok\"\nCOM3 manual \"/dev/x\n", 5, 3},
        CDamageCase{"BadVendorId", "COM5 manual \"PTS\" \"ok\"\nCOM4 usb 1a2 3c4d \"S\" 00\n", 5,
                    4},
        CDamageCase{"NoComNumber", "COM5 manual \"PTS\" \"ok\"\nCOM0 kernel \"ttyS0\"\n", 5, 0},
        CDamageCase{"NotText", "\x01\x02\x03\xff\n", 0, 0}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(ComRegistryTextTest, ReadsEveryKindAndKeepsWordsWhole) {
    // The text mixes what hand editing may leave: CRLF ends, a blank line, an indented lowercase
    // com4 without a description, escapes, and a last line without a line break.
    const CComRegistryText parsed = ParseComRegistry(
        "# comment\r\n"
        "\r\n"
        "COM3 usb 1A2B 3c4d \"SN 1\" 00 \"Stage \\\"A\\\"\"\r\n"
        "  com4   usb-path 5e6f 7a8b \"1-1.2:1.0\" 01.2\n"
        "COM5 kernel \"ttyS0\" \"tab\\x09in\"\n"
        "COM7 manual \"/dev/pts/3\" \"\"");
    ASSERT_FALSE(parsed.IsDamaged()) << parsed.problems[0];
    ASSERT_EQ(parsed.lines.size(), 4u);
    const CComEntry& usb = parsed.lines[0].entry;
    EXPECT_EQ(usb.nCom, 3);
    EXPECT_EQ(usb.key.eKind, EComKind::Usb);
    // Hex digits are read into lowercase, so 1A2B in the file matches a device that reports 1a2b.
    EXPECT_EQ(usb.key.strVendorId, "1a2b");
    EXPECT_EQ(usb.key.strId, "SN 1");
    EXPECT_EQ(usb.strDescription, "Stage \"A\"");
    EXPECT_EQ(parsed.lines[1].entry.key.strInterface, "01.2");
    EXPECT_EQ(parsed.lines[2].entry.strDescription, "tab\tin");
    EXPECT_EQ(parsed.lines[3].entry.key.strId, "/dev/pts/3");
    EXPECT_EQ(parsed.LowestFree(), 1);
    // What is written reads back the same.
    for (const CComLine& line : parsed.lines) {
        const CComRegistryText again = ParseComRegistry(FormatComEntry(line.entry) + "\n");
        ASSERT_EQ(again.lines.size(), 1u);
        EXPECT_EQ(again.lines[0].entry.key, line.entry.key);
        EXPECT_EQ(again.lines[0].entry.strDescription, line.entry.strDescription);
    }
}

TEST_F(ComRegistryTest, ConcurrentThreadsGetDistinctNumbers) {
    constexpr int kEach = 25;
    std::vector<int> numbers[2];
    std::thread threads[2];
    for (int t = 0; t < 2; ++t) {
        threads[t] = std::thread([&, t] {
            // Each thread has its own registry object, so the file is the one thing they share and
            // distinct numbers must come from locking around it, not from state in an object.
            CComRegistry registry(m_file, m_dir.Path() / "sys");
            for (int i = 0; i < kEach; ++i) {
                // The paths do not overlap, 0 to 24 and 1000 to 1024; a repeated path would
                // rightly get its old number back.
                const std::string path = "/dev/pts/" + std::to_string(t * 1000 + i);
                numbers[t].push_back(registry.AddManual(path, "thread").Value());
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    std::set<int> all;
    for (const auto& list : numbers) {
        all.insert(list.begin(), list.end());
    }
    // Fifty distinct numbers with 1 as the lowest and 50 as the highest leave no gap and no
    // repeat.
    EXPECT_EQ(all.size(), 2u * kEach);
    EXPECT_EQ(*all.begin(), 1);
    EXPECT_EQ(*all.rbegin(), 2 * kEach);
    std::vector<CComEntry> entries;
    EXPECT_TRUE(m_registry.ReadEntries(entries));
    EXPECT_EQ(entries.size(), 2u * kEach);
}

TEST_F(ComRegistryTest, ConcurrentProcessesGetDistinctNumbers) {
    constexpr int kEach = 20;
    constexpr int kProcesses = 3;
    pid_t children[kProcesses];
    for (int p = 0; p < kProcesses; ++p) {
        children[p] = ::fork();
        ASSERT_GE(children[p], 0);
        if (children[p] == 0) {
            // The child opens its own registry and leaves through _exit, so it does not run the
            // fixture's destructors or the rest of the test program.
            CComRegistry registry(m_file, m_dir.Path() / "sys");
            int failures = 0;
            for (int i = 0; i < kEach; ++i) {
                const std::string path = "/dev/pts/" + std::to_string(p * 1000 + i);
                // The failures become the exit status, which holds eight bits; at most 20 fit.
                failures += registry.AddManual(path, "process").Value() < 1 ? 1 : 0;
            }
            ::_exit(failures);
        }
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::vector<CComEntry> entries;
    std::string error;
    ASSERT_TRUE(Taken(m_registry.ReadEntries(entries), error)) << error;
    std::set<int> numbers;
    for (const CComEntry& entry : entries) {
        numbers.insert(entry.nCom);
    }
    // The two counts catch different losses: fewer entries mean that one process overwrote
    // another's line, fewer numbers that two processes got the same one.
    EXPECT_EQ(entries.size(), std::size_t{kEach * kProcesses});
    EXPECT_EQ(numbers.size(), std::size_t{kEach * kProcesses});
}

}  // namespace
