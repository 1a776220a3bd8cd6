// The Linux catalogue over a sysfs tree and a COM registry: the one device-to-COM lookup (a
// device by its path or through a link), the run record's port, and what a device path is.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "serial/PortCatalogue.h"
#include "serial/PortIdentity.h"
#include "serial/linux/PortCatalogueLinux.h"
#include "tests/serial/linux/SysfsFixtureLinux.h"
#include "tests/support/ResultText.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using corvanel::test::CSysfsFixture;
using corvanel::test::CTempDir;

class LinuxPortCatalogueTest : public ::testing::Test {
  protected:
    LinuxPortCatalogueTest() { m_usb.strSerial = "SN7"; }

    CTempDir m_dir;
    CSysfsFixture m_sysfs{m_dir.Path() / "sys"};
    fs::path m_file = m_dir.Path() / "config" / "ComPorts.txt";
    CComRegistry m_registry{m_file, m_sysfs.Root()};
    CLinuxPortCatalogue m_catalogue{m_file, m_sysfs.Root()};
    CSysfsFixture::CUsb m_usb;
};

TEST_F(LinuxPortCatalogueTest, DeviceIsFoundByItsPathOrThroughALink) {
    const std::string pts = m_dir.Write("pts4", "").string();
    ASSERT_EQ(m_registry.AddManual(pts, "Virtual").Value(), 1);
    m_sysfs.AddAcm("ttyACM0", m_usb);
    const fs::path link = m_dir.Path() / "stable";
    fs::create_symlink(pts, link);

    EXPECT_EQ(ComNumberOfDevice(m_catalogue, pts), 1);
    EXPECT_EQ(ComNumberOfDevice(m_catalogue, link.string()), 1);
    EXPECT_EQ(ComNumberOfDevice(m_catalogue, "/dev/ttyACM0"), 2);
    EXPECT_EQ(ComNumberOfDevice(m_catalogue, (m_dir.Path() / "nothing").string()), 0);
    EXPECT_EQ(ComNumberOfDevice(m_catalogue, ""), 0);

    CPortInfo port;
    ASSERT_TRUE(m_catalogue.FindDevice(link.string(), port));
    EXPECT_EQ(port.strDevice, pts);  // the listed port, not the name it was asked by
    EXPECT_EQ(port.EntryText(), "Virtual (COM1)");
}

TEST_F(LinuxPortCatalogueTest, RunRecordPortByNumberOrByDevice) {
    m_sysfs.AddAcm("ttyACM0", m_usb);
    const CRunPort byNumber = IdentifyPort(m_catalogue, 1, "");
    EXPECT_EQ(byNumber.nCom, 1);
    EXPECT_EQ(byNumber.strDevice, "/dev/ttyACM0");
    EXPECT_EQ(byNumber.strSerial, "SN7");

    const CRunPort byDevice = IdentifyPort(m_catalogue, 0, "/dev/ttyACM0");
    EXPECT_EQ(byDevice.nCom, 1);
    EXPECT_EQ(byDevice.strDevice, "/dev/ttyACM0");
    EXPECT_EQ(byDevice.strSerial, "SN7");

    // A run names what it knew, even when the port is gone now.
    const CRunPort unknown = IdentifyPort(m_catalogue, 9, "");
    EXPECT_EQ(unknown.nCom, 9);
    EXPECT_EQ(unknown.strDevice, "");
    EXPECT_EQ(unknown.strSerial, "");
    const CRunPort unplugged = IdentifyPort(m_catalogue, 0, "/dev/ttyUSB3");
    EXPECT_EQ(unplugged.nCom, 0);
    EXPECT_EQ(unplugged.strDevice, "/dev/ttyUSB3");
}

TEST(LinuxDevicePathTest, AnyNameWithASlash) {
    EXPECT_TRUE(IsDevicePath("/dev/ttyACM0"));
    EXPECT_TRUE(IsDevicePath("ports/update"));
    EXPECT_FALSE(IsDevicePath("COM3"));
    EXPECT_FALSE(IsDevicePath("\\\\.\\COM3"));  // a backslash is part of a Linux file name
}

}  // namespace
