/*
 * Runs the ports command inside the test process and compares its table, JSON, error text and exit
 * status with what a made-up sysfs tree and registry file should give. The fixture redirects two
 * environment variables to a temporary folder, a test then adds devices or registry entries, and
 * Run captures both output streams until the next call replaces them. The registry file lasts for
 * the whole test, so COM numbers given by one listing are still there for the next. Tests of a
 * damaged registry depend on that: a first Run writes a good file, and only then is a bad line
 * appended.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "cli/Commands.h"
#include "serial/linux/ComRegistryLinux.h"
#include "tests/serial/linux/SysfsFixtureLinux.h"
#include "tests/support/ResultText.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using corvanel::test::CSysfsFixture;
using corvanel::test::CTempDir;
using corvanel::test::ReadFile;
using corvanel::test::WriteText;

/// Points the registry and sysfs at the test's folder for the length of a test.
class PortsCommandTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* name : {"XDG_CONFIG_HOME", "CORVANEL_SYSFS_ROOT"}) {
            const char* value = std::getenv(name);
            // Copied into strings before setenv below, which may invalidate the pointer from
            // getenv. A null pointer cannot initialise a std::string, so "" takes its place and
            // bSet tells an unset variable from an empty one.
            m_saved.push_back({name, value != nullptr, value != nullptr ? value : ""});
        }
        ::setenv("XDG_CONFIG_HOME", (m_dir.Path() / "config").c_str(), 1);
        ::setenv("CORVANEL_SYSFS_ROOT", m_sysfs.Root().c_str(), 1);
    }
    // Also runs after a failed ASSERT in the test body, so the variables do not leak into the next
    // test.
    void TearDown() override {
        for (const CSaved& saved : m_saved) {
            if (saved.bSet) {
                ::setenv(saved.strName.c_str(), saved.strValue.c_str(), 1);
            } else {
                ::unsetenv(saved.strName.c_str());
            }
        }
    }

    /// Runs `corvanel ports ARGS`; returns the exit status, output in m_strOut / m_strErr.
    int Run(std::vector<std::string> args) {
        // The command's name takes argv[0], so Run({"--json"}) passes argc 2 with "ports",
        // "--json" and a closing null pointer that argc does not count.
        args.insert(args.begin(), "ports");
        std::vector<char*> argv;
        // The pointers lead into the strings of args, so they are taken only after the insert
        // above, which may move them. args is a copy of this call's own, which makes the
        // characters writable.
        for (std::string& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        const int status = RunPorts(static_cast<int>(args.size()), argv.data());
        m_strOut = ::testing::internal::GetCapturedStdout();
        m_strErr = ::testing::internal::GetCapturedStderr();
        return status;
    }

    // Serial and bus path tell one controller from another; the other USB fields keep the
    // fixture's defaults, which the tables show as 1a2b:3c4d and "Stage Controller Usb Cdc Port".
    void AddController(const std::string& kernelName, const std::string& serial,
                       const std::string& busPath) {
        CSysfsFixture::CUsb usb;
        usb.strSerial = serial;
        usb.strBusPath = busPath;
        m_sysfs.AddAcm(kernelName, usb);
    }

    struct CSaved {
        std::string strName;
        bool bSet;
        std::string strValue;
    };
    std::vector<CSaved> m_saved;
    CTempDir m_dir;
    CSysfsFixture m_sysfs{m_dir.Path() / "sys"};
    // Must match the path the command derives from XDG_CONFIG_HOME, because some tests open or
    // damage the file directly. SetUp does not create it.
    fs::path m_registryFile = m_dir.Path() / "config" / "CorvanelGUI" / "ComPorts.txt";
    std::string m_strOut;
    std::string m_strErr;
};

TEST_F(PortsCommandTest, PrintsAnAlignedTable) {
    AddController("ttyACM0", "SN1", "1-1");
    CSysfsFixture::CUsb adapter;
    adapter.strBusPath = "1-2";
    adapter.strVendorId = "5e6f";
    adapter.strProductId = "7a8b";
    adapter.strProduct = "Generic USB UART";
    m_sysfs.AddUsbSerial("ttyUSB10", adapter);

    ASSERT_EQ(Run({}), 0) << m_strErr;
    EXPECT_EQ(m_strErr, "");
    // Columns are as wide as their longest cell plus two spaces: /dev/ttyUSB10 has 13 characters,
    // so /dev/ttyACM0 with 12 is followed by three spaces. A missing serial is shown as "-".
    EXPECT_EQ(
        m_strOut,
        "PORT  DEVICE         USB ID     SERIAL  LOCATION  LIST ENTRY\n"
        "COM1  /dev/ttyACM0   1a2b:3c4d  SN1     1-1       Stage Controller Usb Cdc Port (COM1)\n"
        "COM2  /dev/ttyUSB10  5e6f:7a8b  -       1-2       Generic USB UART (COM2)\n");
    // Listing alone is enough to write the registry, since it gives new devices their numbers.
    EXPECT_TRUE(fs::exists(m_registryFile));
}

TEST_F(PortsCommandTest, JsonEscapesEveryString) {
    CSysfsFixture::CUsb usb;
    usb.strSerial = "S\"1\\";
    usb.strProduct = "Stage \xC3\xA9 \xFF end";  // é, then a byte that is not UTF-8
    m_sysfs.AddAcm("ttyACM0", usb);

    ASSERT_EQ(Run({"--json"}), 0) << m_strErr;
    EXPECT_EQ(m_strOut,
              "[\n"
              "  {\"com\": 1, \"name\": \"COM1\", \"device\": \"/dev/ttyACM0\", "
              "\"description\": \"Stage \xC3\xA9 \\ufffd end\", "
              "\"entry\": \"Stage \xC3\xA9 \\ufffd end (COM1)\", \"kernel_name\": \"ttyACM0\", "
              "\"vendor_id\": \"1a2b\", \"product_id\": \"3c4d\", \"serial\": \"S\\\"1\\\\\", "
              "\"interface\": \"00\", \"location\": \"1-1\", \"manufacturer\": \"Corvanel\", "
              "\"manual\": false}\n"
              "]\n");
}

// A device chooses its own strings: none of them may drive the operator's terminal.
TEST_F(PortsCommandTest, DeviceStringsReachTheTerminalEscaped) {
    CSysfsFixture::CUsb usb;
    // The hex escape ends at "[" by itself. In the product below the literal is split before
    // "31m", because those digits would otherwise be read as part of \x9B.
    usb.strSerial = "SN\x1b[2J1";
    // "ステージ", then U+009B, a one-character CSI to some terminals.
    usb.strProduct =
        "\xE3\x82\xB9\xE3\x83\x86\xE3\x83\xBC\xE3\x82\xB8\xC2\x9B"
        "31m";
    m_sysfs.AddAcm("ttyACM0", usb);

    ASSERT_EQ(Run({}), 0) << m_strErr;
    EXPECT_EQ(m_strOut,
              "PORT  DEVICE        USB ID     SERIAL      LOCATION  LIST ENTRY\n"
              "COM1  /dev/ttyACM0  1a2b:3c4d  SN\\x1b[2J1  1-1       "
              "\xE3\x82\xB9\xE3\x83\x86\xE3\x83\xBC\xE3\x82\xB8\\xc2\\x9b31m (COM1)\n");

    ASSERT_EQ(Run({"--json"}), 0) << m_strErr;
    EXPECT_NE(m_strOut.find("\"serial\": \"SN\\u001b[2J1\""), std::string::npos) << m_strOut;
    EXPECT_NE(m_strOut.find("\"description\": \"\xE3\x82\xB9\xE3\x83\x86\xE3\x83\xBC\xE3\x82\xB8"
                            "\\u009b31m\""),
              std::string::npos)
        << m_strOut;
    EXPECT_EQ(m_strOut.find('\x1b'), std::string::npos) << m_strOut;
}

// A program's entry shows the identity and location it gave its port, escaped as a device's
// strings are.
TEST_F(PortsCommandTest, ProgramsEntryShowsItsIdentityAndLocation) {
    // Works on the same file the command will read, so entries made here appear in its listing.
    CComRegistry registry(m_registryFile, m_sysfs.Root());
    const fs::path link = m_dir.Path() / "update";
    // Gives the entry a path that exists without needing a real port; the listing shows the link,
    // not its target.
    fs::create_symlink("/dev/null", link);
    const CComIdentity identity{"1209", "0001", "", "00", "sim-\x1b[2J"};
    ASSERT_EQ(
        registry.AddOwnedManual(link.string(), "Stage Controller Usb Cdc Port", identity).Value(),
        1);
    ASSERT_TRUE(registry.RenewOwnedManual(1));

    ASSERT_EQ(Run({}), 0) << m_strErr;
    EXPECT_NE(m_strOut.find(link.string() + "  1209:0001  -       sim-\\x1b[2J  Stage "
                                            "Controller Usb Cdc Port (COM1)\n"),
              std::string::npos)
        << m_strOut;
    ASSERT_EQ(Run({"--json"}), 0) << m_strErr;
    EXPECT_NE(m_strOut.find("\"interface\": \"00\", \"location\": \"sim-\\u001b[2J\""),
              std::string::npos)
        << m_strOut;
}

TEST_F(PortsCommandTest, DamagedRegistryLineIsQuotedEscaped) {
    AddController("ttyACM0", "SN1", "1-1");
    ASSERT_EQ(Run({}), 0);
    // The escape sequence is part of the line's first word, which the error message quotes back.
    WriteText(m_registryFile, ReadFile(m_registryFile) + "\x1b[2JCOM9 manual \"/dev/x\" \"x\"\n");

    EXPECT_EQ(Run({}), 1);
    EXPECT_NE(m_strErr.find("'\\x1b[2JCOM9'"), std::string::npos) << m_strErr;
    EXPECT_EQ(m_strErr.find('\x1b'), std::string::npos) << m_strErr;
}

TEST_F(PortsCommandTest, ListedInComNumberOrderDevicesAndManualEntriesAlike) {
    CComRegistry registry(m_registryFile, m_sysfs.Root());
    // The registry is still empty, so this entry takes COM1. The tab in its description is listed
    // as a space, as the JSON check at the end shows.
    ASSERT_EQ(registry.AddManual(m_dir.Write("pts5", "").string(), "Virtual\tstage").Value(), 1);
    AddController("ttyACM0", "SN1", "1-1");
    // This listing has to come before the next AddManual: it is what gives the device COM2 and
    // leaves COM3 for the second manual entry.
    ASSERT_EQ(Run({}), 0) << m_strErr;  // ttyACM0 gets COM2
    ASSERT_EQ(registry.AddManual(m_dir.Write("pts6", "").string(), "Second").Value(), 3);
    AddController("ttyACM1", "SN2", "1-2");  // COM4

    ASSERT_EQ(Run({}), 0) << m_strErr;
    std::vector<std::string> firstWords;
    // Starts after the header and moves from line to line. The output's final line end brings `at`
    // to the size of the text, which ends the loop.
    for (std::size_t at = m_strOut.find('\n') + 1; at < m_strOut.size();
         at = m_strOut.find('\n', at) + 1) {
        firstWords.push_back(m_strOut.substr(at, m_strOut.find(' ', at) - at));
    }
    EXPECT_EQ(firstWords, (std::vector<std::string>{"COM1", "COM2", "COM3", "COM4"})) << m_strOut;

    ASSERT_EQ(Run({"--json"}), 0) << m_strErr;
    EXPECT_LT(m_strOut.find("\"com\": 1,"), m_strOut.find("\"com\": 2,"));
    EXPECT_NE(m_strOut.find("\"description\": \"Virtual stage\""), std::string::npos);
    EXPECT_NE(m_strOut.find("\"manual\": true"), std::string::npos);
}

// Several problems are several lines, each named by the command, never an escaped line end.
TEST_F(PortsCommandTest, EachProblemOnALineOfItsOwn) {
    AddController("ttyACM0", "SN1", "1-1");
    ASSERT_EQ(Run({}), 0);
    // Added only after the first listing, so ttyACM0 already has its number while ttyACM1 needs
    // one from a registry that is about to be damaged.
    AddController("ttyACM1", "SN2", "1-2");
    WriteText(m_registryFile, ReadFile(m_registryFile) + "COM9 what is this\n");

    EXPECT_EQ(Run({}), 1);
    EXPECT_EQ(m_strErr.find("\\x0a"), std::string::npos) << m_strErr;
    // The line end at the front of the search text proves that this message starts a line; the
    // check below puts the registry's message first.
    const std::size_t second = m_strErr.find("\ncorvanel ports: no COM number for /dev/ttyACM1\n");
    EXPECT_NE(second, std::string::npos) << m_strErr;
    EXPECT_EQ(m_strErr.rfind("corvanel ports: COM registry ", 0), 0u) << m_strErr;
}

TEST_F(PortsCommandTest, DamagedRegistryListsWhatItCanAndFails) {
    AddController("ttyACM0", "SN1", "1-1");
    ASSERT_EQ(Run({}), 0);
    AddController("ttyACM1", "SN2", "1-2");
    const std::string damaged = ReadFile(m_registryFile) + "COM9 what is this\n";
    WriteText(m_registryFile, damaged);

    EXPECT_EQ(Run({}), 1);
    EXPECT_NE(m_strErr.find("damaged"), std::string::npos) << m_strErr;
    EXPECT_NE(m_strErr.find("line "), std::string::npos) << m_strErr;
    EXPECT_NE(m_strOut.find("COM1  /dev/ttyACM0"), std::string::npos) << m_strOut;
    // A device without a number is still listed, with "-" padded to the width of "COM1".
    EXPECT_NE(m_strOut.find("-     /dev/ttyACM1"), std::string::npos) << m_strOut;
    // The damaged file must be left byte for byte as it was, with neither the bad line dropped nor
    // a number for ttyACM1 added.
    EXPECT_EQ(ReadFile(m_registryFile), damaged);

    EXPECT_EQ(Run({"--json"}), 1);
    // JSON uses null, not the table's "-", for a number and name that could not be given.
    EXPECT_NE(m_strOut.find("{\"com\": null, \"name\": null, \"device\": \"/dev/ttyACM1\""),
              std::string::npos)
        << m_strOut;
}

// Finding nothing is a success, and the JSON form is still a valid document, an empty array.
TEST_F(PortsCommandTest, NoPorts) {
    EXPECT_EQ(Run({}), 0);
    EXPECT_EQ(m_strOut, "no serial ports found\n");
    EXPECT_EQ(Run({"--json"}), 0);
    EXPECT_EQ(m_strOut, "[]\n");
}

// The usage text goes to stderr when the option is wrong, but to stdout with status 0 when help
// was asked for.
TEST_F(PortsCommandTest, UnknownOptionIsUsageError) {
    EXPECT_EQ(Run({"--bogus"}), kExitUsage);
    EXPECT_NE(m_strErr.find("usage: corvanel ports"), std::string::npos);
    EXPECT_EQ(Run({"--help"}), 0);
    EXPECT_NE(m_strOut.find("--json"), std::string::npos);
}

}  // namespace
