// Where a port hangs, as the Linux catalogue tells it from sysfs: the USB device's name, the
// one thing a controller keeps across its two modes and a restart.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "serial/linux/PortDiscoveryLinux.h"
#include "tests/serial/linux/SysfsFixtureLinux.h"
#include "tests/support/TestSupport.h"

namespace {

using corvanel::test::CSysfsFixture;
using corvanel::test::CTempDir;

struct CLocationCase {
    const char* name;
    std::function<void(CSysfsFixture&)> add;  ///< makes the one port
    const char* location;
    const char* vendorProduct;  ///< "vid:pid", "" without USB identity
    const char* interfaceNumber;
    friend void PrintTo(const CLocationCase& c, std::ostream* os) { *os << c.name; }
};

class PortLocationTest : public ::testing::TestWithParam<CLocationCase> {
  protected:
    CTempDir m_dir;
    CSysfsFixture m_sysfs{m_dir.Path() / "sys"};
    CComRegistry m_registry{m_dir.Path() / "ComPorts.txt", m_dir.Path() / "sys"};
};

TEST_P(PortLocationTest, IsTheUsbDevicesName) {
    GetParam().add(m_sysfs);
    std::string error;
    const std::vector<CPortInfo> ports = DiscoverPorts(m_registry, &error);
    EXPECT_EQ(error, "");
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0].strLocation, GetParam().location);
    const std::string id = ports[0].strVendorId.empty()
                               ? std::string()
                               : ports[0].strVendorId + ":" + ports[0].strProductId;
    EXPECT_EQ(id, GetParam().vendorProduct);
    EXPECT_EQ(ports[0].strInterface, GetParam().interfaceNumber);
}

CSysfsFixture::CUsb At(const std::string& busPath, int interfaceNumber = 0) {
    CSysfsFixture::CUsb usb;
    usb.strBusPath = busPath;
    usb.nInterface = interfaceNumber;
    return usb;
}

INSTANTIATE_TEST_SUITE_P(
    Trees, PortLocationTest,
    ::testing::Values(
        // The hubs above are USB devices too: the nearest one above the interface counts.
        CLocationCase{"AcmBehindTwoHubs",
                      [](CSysfsFixture& s) { s.AddAcm("ttyACM0", At("1-1.3.2")); }, "1-1.3.2",
                      "1a2b:3c4d", "00"},
        CLocationCase{"AcmOnARootPort", [](CSysfsFixture& s) { s.AddAcm("ttyACM3", At("2-4")); },
                      "2-4", "1a2b:3c4d", "00"},
        // An adapter's port hangs one level lower, under its interface; the place is the
        // device's, the interface tells the port.
        CLocationCase{"AdapterPortOfItsThirdInterface",
                      [](CSysfsFixture& s) { s.AddUsbSerial("ttyUSB1", At("1-1.4", 2), 1); },
                      "1-1.4", "1a2b:3c4d", "02.1"},
        CLocationCase{"MainboardPortHasNone",
                      [](CSysfsFixture& s) {
                          s.AddSerialCore("ttyS0", "pnp0/00:00/00:00:0/00:00:0.0", "4", "port");
                      },
                      "", "", ""}),
    [](const ::testing::TestParamInfo<CLocationCase>& param) {
        return std::string(param.param.name);
    });

// The controller's two modes: two identities, two COM numbers, one place.
TEST(PortLocationModeTest, TheOtherModeComesBackAtTheSamePlace) {
    CTempDir dir;
    CSysfsFixture sysfs(dir.Path() / "sys");
    CComRegistry registry(dir.Path() / "ComPorts.txt", dir.Path() / "sys");
    CSysfsFixture::CUsb usb = At("1-1.3");
    usb.strSerial = "SN5";
    usb.strProductId = "0001";
    sysfs.AddAcm("ttyACM0", usb);
    std::vector<CPortInfo> update = DiscoverPorts(registry);
    ASSERT_EQ(update.size(), 1u);

    sysfs.Remove("ttyACM0");
    usb.strProductId = "0002";
    sysfs.AddAcm("ttyACM1", usb);
    std::vector<CPortInfo> normal = DiscoverPorts(registry);
    ASSERT_EQ(normal.size(), 1u);
    EXPECT_NE(normal[0].nCom, update[0].nCom);
    EXPECT_NE(normal[0].strProductId, update[0].strProductId);
    EXPECT_EQ(normal[0].strLocation, "1-1.3");
    EXPECT_EQ(normal[0].strLocation, update[0].strLocation);
}

}  // namespace
