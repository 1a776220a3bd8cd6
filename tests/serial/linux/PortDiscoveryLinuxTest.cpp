/*
 * Tests port discovery against a sysfs tree and a COM registry that share one temporary folder.
 * Most tests first add ttys to the tree, then run discovery, which lists the ports found under
 * class/tty and gives each a COM number through the registry. Checks therefore look at the
 * returned list and, in places, at the registry file or a lookup by number. The registry outlives
 * a single discovery, so a second run within a test builds on the numbers handed out before.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "serial/ComName.h"
#include "serial/linux/PortDiscoveryLinux.h"
#include "tests/serial/linux/SysfsFixtureLinux.h"
#include "tests/support/ResultText.h"
#include "tests/support/TestSupport.h"

namespace {

using corvanel::test::CSysfsFixture;
using corvanel::test::CTempDir;
using corvanel::test::ReadFile;

// googletest builds a new object for each test, so a test starts with an empty tree and no
// registered ports, and the first number given out is 1.
class PortDiscoveryTest : public ::testing::Test {
  protected:
    // Without an argument the error text lands in a local string and is dropped, so only a test
    // that passes its own string checks it.
    std::vector<CPortInfo> Discover(std::string* error = nullptr) {
        std::string ignored;
        return DiscoverPorts(m_registry, error != nullptr ? error : &ignored);
    }
    // Manual entries are shown by device path, so one list can check the order of both kinds.
    std::vector<std::string> KernelNames(const std::vector<CPortInfo>& ports) {
        std::vector<std::string> names;
        for (const CPortInfo& port : ports) {
            names.push_back(port.bManual ? port.strDevice : port.strKernelName);
        }
        return names;
    }

    // Must stay the first member: the other two take their paths from it when they are
    // constructed, and it is destroyed after them.
    CTempDir m_dir;
    CSysfsFixture m_sysfs{m_dir.Path() / "sys"};
    // Its second path has to be the root given to m_sysfs, or discovery would read another tree.
    CComRegistry m_registry{m_dir.Path() / "config" / "ComPorts.txt", m_dir.Path() / "sys"};
};

TEST_F(PortDiscoveryTest, CdcAcmDeviceCarriesItsUsbIdentity) {
    CSysfsFixture::CUsb usb;
    usb.strSerial = "SN1234";
    m_sysfs.AddAcm("ttyACM0", usb);

    std::string error;
    const std::vector<CPortInfo> ports = Discover(&error);
    EXPECT_EQ(error, "");
    ASSERT_EQ(ports.size(), 1u);
    const CPortInfo& port = ports[0];
    EXPECT_EQ(port.nCom, 1);
    EXPECT_EQ(port.strDevice, "/dev/ttyACM0");
    EXPECT_EQ(port.strKernelName, "ttyACM0");
    EXPECT_EQ(port.strVendorId, "1a2b");
    EXPECT_EQ(port.strProductId, "3c4d");
    EXPECT_EQ(port.strSerial, "SN1234");
    // Interface 0, which the fixture writes as two hex digits.
    EXPECT_EQ(port.strInterface, "00");
    EXPECT_EQ(port.strManufacturer, "Corvanel");
    EXPECT_FALSE(port.bManual);
    EXPECT_EQ(port.EntryText(), "Stage Controller Usb Cdc Port (COM1)");
    EXPECT_EQ(ComNumberFromEntry(port.EntryText()), 1);
}

// The tty's device link leads to the port folder. The ids and strings sit two levels higher, above
// the interface folder, so discovery has to climb to find them.
TEST_F(PortDiscoveryTest, UsbSerialAdapterIsFoundThroughItsPortDevice) {
    CSysfsFixture::CUsb usb;
    usb.strBusPath = "1-2";
    usb.strVendorId = "5e6f";
    usb.strProductId = "7a8b";
    usb.strSerial = "A50285BI";
    usb.strProduct = "Generic USB UART";
    m_sysfs.AddUsbSerial("ttyUSB0", usb);

    const std::vector<CPortInfo> ports = Discover();
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0].strDevice, "/dev/ttyUSB0");
    EXPECT_EQ(ports[0].strVendorId, "5e6f");
    EXPECT_EQ(ports[0].strProductId, "7a8b");
    EXPECT_EQ(ports[0].strSerial, "A50285BI");
    EXPECT_EQ(ports[0].strDescription, "Generic USB UART");
}

TEST_F(PortDiscoveryTest, PortsWithoutHardwareAreLeftOut) {
    // New kernels: serial-core "type" 0 marks a reserved port with no UART.
    m_sysfs.AddSerialCore("ttyS1", "platform/serial8250/serial8250:0/serial8250:0.1", "0", "port");
    // Older kernels without "type": the serial8250 placeholder device itself.
    m_sysfs.AddSerialCore("ttyS2", "platform/serial8250", "", "serial8250");
    // A real 16550A on the mainboard stays.
    m_sysfs.AddSerialCore("ttyS0", "pnp0/00:00/00:00:0/00:00:0.0", "4", "port");
    // These two get no device link at all, which is a different reason to drop them than the
    // placeholder ports above.
    m_sysfs.AddVirtual("tty0");
    m_sysfs.AddVirtual("ptmx");

    const std::vector<CPortInfo> ports = Discover();
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0].strKernelName, "ttyS0");
    EXPECT_EQ(ports[0].strDescription, "Serial port");
    EXPECT_EQ(ports[0].strVendorId, "");
    EXPECT_EQ(ports[0].EntryText(), "Serial port (COM1)");
    // With no USB identity to go by, the registry keys the port by its kernel name.
    EXPECT_NE(ReadFile(m_registry.File()).find("COM1 kernel \"ttyS0\""), std::string::npos);
}

TEST_F(PortDiscoveryTest, DeviceWithoutSerialNumberIsKeyedByItsUsbPort) {
    CSysfsFixture::CUsb usb;
    usb.strBusPath = "1-1.2";
    m_sysfs.AddAcm("ttyACM0", usb);

    ASSERT_EQ(Discover().size(), 1u);
    // The quoted part is the interface folder's name: bus path "1-1.2", then ":1." and interface
    // 0. The closing 00 is the interface number.
    EXPECT_NE(ReadFile(m_registry.File()).find("COM1 usb-path 1a2b 3c4d \"1-1.2:1.0\" 00"),
              std::string::npos);

    // The same model in another USB port is another device.
    usb.strBusPath = "1-1.3";
    m_sysfs.AddAcm("ttyACM1", usb);
    // ttyACM0 is still in the tree, so this second run must find it again under COM1 and give the
    // newcomer the next number.
    const std::vector<CPortInfo> ports = Discover();
    ASSERT_EQ(ports.size(), 2u);
    EXPECT_EQ(ports[0].nCom, 1);
    EXPECT_EQ(ports[1].nCom, 2);
}

TEST_F(PortDiscoveryTest, KernelNamesComeInNaturalOrderThenManualEntriesByNumber) {
    CSysfsFixture::CUsb usb;
    const char* names[] = {"ttyUSB0", "ttyACM10", "ttyS0", "ttyACM2"};
    for (int i = 0; i < 4; ++i) {
        // Every pass gets its own bus path and serial, for example "1-2" and "S1" for i = 1, so no
        // two USB devices look alike.
        usb.strBusPath = "1-" + std::to_string(i + 1);
        usb.strSerial = "S" + std::to_string(i);
        if (std::string(names[i]) == "ttyS0") {
            m_sysfs.AddSerialCore("ttyS0", "pnp0/00:00/00:00:0/00:00:0.0", "4", "port");
        } else if (std::string(names[i]).rfind("ttyUSB", 0) == 0) {
            m_sysfs.AddUsbSerial(names[i], usb);
        } else {
            m_sysfs.AddAcm(names[i], usb);
        }
    }
    // An ordinary file is enough to make a manual entry's device present. The path in "gone" is
    // never created, so that entry counts as absent.
    const std::string pts2 = m_dir.Write("pts2", "").string();
    const std::string pts1 = m_dir.Write("pts1", "").string();
    const std::string gone = (m_dir.Path() / "gone").string();
    // Registered before the first discovery, so the manual entries hold 1 to 3 by the time the
    // kernel's ports ask for numbers.
    ASSERT_EQ(m_registry.AddManual(pts2, "Virtual B").Value(), 1);
    ASSERT_EQ(m_registry.AddManual(gone, "Unplugged").Value(), 2);
    ASSERT_EQ(m_registry.AddManual(pts1, "Virtual A").Value(), 3);

    const std::vector<CPortInfo> ports = Discover();
    // pts2 comes before pts1 because it holds COM1 and the other COM3; the path plays no part. The
    // absent entry is not listed.
    EXPECT_EQ(KernelNames(ports),
              (std::vector<std::string>{"ttyACM2", "ttyACM10", "ttyS0", "ttyUSB0", pts2, pts1}));
    // First sightings take the lowest free numbers in that order, around the manual ones.
    std::vector<int> numbers;
    for (const CPortInfo& port : ports) {
        numbers.push_back(port.nCom);
    }
    // COM2 shows up nowhere but stays reserved for the absent entry, so the four kernel ports
    // start at 4.
    EXPECT_EQ(numbers, (std::vector<int>{4, 5, 6, 7, 1, 3}));
    EXPECT_TRUE(ports[4].bManual);
    EXPECT_EQ(ports[4].EntryText(), "Virtual B (COM1)");
}

// An empty string leaves that attribute out of the tree. The name becomes part of the test's name,
// so it must be unique and made of letters, digits or underscores.
struct CDescriptionCase {
    const char* name;
    std::string strProduct;
    std::string strInterfaceName;
    std::string strManufacturer;
    std::string strExpected;
};

// PortDiscoveryTest already derives from ::testing::Test, so only the parameter interface is mixed
// in here.
class DescriptionTest : public PortDiscoveryTest,
                        public ::testing::WithParamInterface<CDescriptionCase> {};

// The order is product, interface string, manufacturer with " serial port" added, then a fixed
// text.
TEST_P(DescriptionTest, ProductStringFirstThenFallbacks) {
    const CDescriptionCase& c = GetParam();
    CSysfsFixture::CUsb usb;
    usb.strSerial = "X1";
    usb.strProduct = c.strProduct;
    usb.strInterfaceName = c.strInterfaceName;
    usb.strManufacturer = c.strManufacturer;
    m_sysfs.AddAcm("ttyACM0", usb);
    const std::vector<CPortInfo> ports = Discover();
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0].strDescription, c.strExpected);
}

// In the last case the tab turns into one space, and the \x01 with the two spaces behind it
// collapses into one as well.
INSTANTIATE_TEST_SUITE_P(
    Cases, DescriptionTest,
    ::testing::Values(CDescriptionCase{"Product", "Stage Port", "CDC ACM", "Maker", "Stage Port"},
                      CDescriptionCase{"Interface", "", "CDC Data", "Maker", "CDC Data"},
                      CDescriptionCase{"Maker", "", "", "Maker", "Maker serial port"},
                      CDescriptionCase{"Nothing", "", "", "", "USB serial port"},
                      // Device strings are not trusted to be one clean line.
                      CDescriptionCase{"ControlBytes", "Bad\tName\x01  X", "", "", "Bad Name X"}),
    [](const auto& param) { return std::string(param.param.name); });

// Both ttys share ids, serial and interface and differ only in port_number. Port 0 adds no suffix
// and port 1 adds ".1", which keeps the two apart.
TEST_F(PortDiscoveryTest, SeveralPortsOnOneInterfaceGetSeveralNumbers) {
    CSysfsFixture::CUsb usb;
    usb.strSerial = "QUAD";
    m_sysfs.AddUsbSerial("ttyUSB0", usb, 0);
    m_sysfs.AddUsbSerial("ttyUSB1", usb, 1);
    const std::vector<CPortInfo> ports = Discover();
    ASSERT_EQ(ports.size(), 2u);
    EXPECT_EQ(ports[0].strInterface, "00");
    EXPECT_EQ(ports[1].strInterface, "00.1");
    EXPECT_EQ(ports[0].nCom, 1);
    EXPECT_EQ(ports[1].nCom, 2);
}

// Ids, serial and interface are equal here; only the bus path differs.
TEST_F(PortDiscoveryTest, ClonesSharingASerialNumberGetTheirOwnNumbers) {
    CSysfsFixture::CUsb usb;
    usb.strSerial = "0001";
    usb.strBusPath = "1-1";
    m_sysfs.AddAcm("ttyACM0", usb);
    usb.strBusPath = "1-2";
    m_sysfs.AddAcm("ttyACM1", usb);
    const std::vector<CPortInfo> ports = Discover();
    ASSERT_EQ(ports.size(), 2u);
    EXPECT_EQ(ports[0].nCom, 1);
    EXPECT_EQ(ports[1].nCom, 2);
    // The number must also lead back to the second device, not to the first one with the same
    // serial.
    EXPECT_EQ(m_registry.ResolvePort(2).Value(), "/dev/ttyACM1");
}

TEST_F(PortDiscoveryTest, DeviceNodeComesFromUevent) {
    CSysfsFixture::CUsb usb;
    usb.strSerial = "N";
    m_sysfs.AddAcm("ttyACM0", usb);
    // Has to follow AddAcm, which writes a uevent of its own. The path runs through the class
    // link, so the file in the real tty folder is replaced. DEVNAME is relative to /dev and may
    // differ from the kernel name.
    corvanel::test::WriteText(m_sysfs.Root() / "class" / "tty" / "ttyACM0" / "uevent",
                              "MAJOR=166\nDEVNAME=serial/stage0\nMINOR=0\n");
    const std::vector<CPortInfo> ports = Discover();
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0].strDevice, "/dev/serial/stage0");
}

TEST_F(PortDiscoveryTest, MissingTtyClassIsReported) {
    // Needs its own registry, because the fixture's constructor creates class/tty under the shared
    // root. The error text is what tells a missing class folder from a machine without ports.
    CComRegistry registry(m_dir.Path() / "ComPorts.txt", m_dir.Path() / "nowhere");
    std::string error;
    EXPECT_TRUE(DiscoverPorts(registry, &error).empty());
    EXPECT_NE(error.find("class/tty"), std::string::npos) << error;
}

// A plain string comparison would put ttyACM10 before ttyACM2, since '1' sorts before '2'. Outside
// digit runs the letters decide, so ttyACM10 still precedes ttyAMA0.
TEST(NaturalLessTest, OrdersDigitRunsByValue) {
    std::vector<std::string> names = {"ttyUSB1", "ttyACM10", "ttyS10", "ttyACM2",
                                      "ttyS2",   "ttyACM0",  "ttyAMA0"};
    std::sort(names.begin(), names.end(), NaturalLess);
    EXPECT_EQ(names, (std::vector<std::string>{"ttyACM0", "ttyACM2", "ttyACM10", "ttyAMA0", "ttyS2",
                                               "ttyS10", "ttyUSB1"}));
}

}  // namespace
