// The USB identity and location of the Windows catalogue's ports, read from a fake device tree:
// the walk up from the port's devnode to its USB device, and what instance ids tell.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "serial/PortCatalogue.h"
#include "serial/win32/PortCatalogueWin32.h"
#include "serial/win32/UsbIdentityWin32.h"
#include "tests/serial/win32/FakeSetupDiWin32.h"

namespace {

using corvanel::test::CFakeDevice;
using corvanel::test::CFakeSetupDi;

const std::wstring kPortName = L"Stage Controller Usb Cdc Port(COM7)";
const std::wstring kPath = L"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(3)#USB(2)";

/// A device of the tree: its id, parent and location.
CFakeDevice Node(const std::wstring& id, int parent,
                 std::optional<std::vector<std::wstring>> paths = std::nullopt,
                 std::optional<std::wstring> information = std::nullopt) {
    CFakeDevice device;
    device.description = L"USB device";
    device.instanceId = id;
    device.nParent = parent;
    device.locationPaths = std::move(paths);
    device.locationInformation = std::move(information);
    return device;
}

struct CIdentityCase {
    const char* name;
    std::vector<CFakeDevice> devices;  ///< device 0 is the port: the test names it
    CUsbIdentityWin32 expected;
    friend void PrintTo(const CIdentityCase& c, std::ostream* os) { *os << c.name; }
};

class UsbIdentityTest : public ::testing::TestWithParam<CIdentityCase> {};

TEST_P(UsbIdentityTest, PortsCarryTheirUsbDevicesIdentityAndLocation) {
    CFakeSetupDi api;
    api.devices = GetParam().devices;
    api.devices[0].friendlyName = kPortName;
    CWinPortCatalogue catalogue(api);
    std::string error;
    const std::vector<CPortInfo> ports = catalogue.ListPorts(&error, nullptr);
    EXPECT_EQ(error, "");
    ASSERT_EQ(ports.size(), 1u);
    const CPortInfo& port = ports[0];
    const CUsbIdentityWin32& expected = GetParam().expected;
    EXPECT_EQ(port.strVendorId, expected.strVendorId);
    EXPECT_EQ(port.strProductId, expected.strProductId);
    EXPECT_EQ(port.strSerial, expected.strSerial);
    EXPECT_EQ(port.strInterface, expected.strInterface);
    EXPECT_EQ(port.strLocation, expected.strLocation);
    // The list entry is the system's name whatever the identity.
    EXPECT_EQ(port.EntryText(), "Stage Controller Usb Cdc Port(COM7)");
    EXPECT_EQ(port.nCom, 7);
}

INSTANTIATE_TEST_SUITE_P(
    Trees, UsbIdentityTest,
    ::testing::Values(
        // A function of a composite device: the interface is the function's, the rest the
        // device's; the function's own location (with USBMI) is not the device's place.
        CIdentityCase{
            "CompositeFunction",
            {Node(L"USB\\VID_1209&PID_0002&MI_00\\6&2C3B1A&0&0000", 1,
                  std::vector<std::wstring>{kPath + L"#USBMI(0)"}),
             Node(L"USB\\VID_1209&PID_0002\\SN123", 2,
                  std::vector<std::wstring>{kPath, L"ACPI(_SB_)#ACPI(PCI0)"}),
             Node(L"USB\\ROOT_HUB30\\4&1A2B&0&0", -1)},
            {"1209", "0002", "SN123", "00", "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(3)#USB(2)"}},
        // The port is the USB device itself; without a serial number the system made the
        // instance up, and without location paths its place on the hub is the location.
        CIdentityCase{"WholeDeviceWithoutSerialNumber",
                      {Node(L"USB\\VID_1209&PID_0001\\5&1A2B3C4D&0&3", -1, std::nullopt,
                            L"Port_#0003.Hub_#0001")},
                      {"1209", "0001", "", "", "Port_#0003.Hub_#0001"}},
        // An adapter's serial bus driver sits between the port and the USB device.
        CIdentityCase{"AdapterBusDriver",
                      {Node(L"FTDIBUS\\VID_0403+PID_6001+A50285BIA\\0000", 1),
                       Node(L"USB\\VID_0403&PID_6001\\A50285BI", -1,
                            std::vector<std::wstring>{L"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(1)"})},
                      {"0403", "6001", "A50285BI", "", "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(1)"}},
        CIdentityCase{"HexInSmallLettersAndAnyCase",
                      {Node(L"usb\\vid_1A2B&pid_3c4D\\SN", -1,
                            std::vector<std::wstring>{L"PCIROOT(0)#USB(4)"})},
                      {"1a2b", "3c4d", "SN", "", "PCIROOT(0)#USB(4)"}},
        // An empty list of location paths is no location: the place on the hub is.
        CIdentityCase{"EmptyLocationPaths",
                      {Node(L"USB\\VID_1209&PID_0001\\SN9", -1, std::vector<std::wstring>{},
                            L"Port_#0001.Hub_#0004")},
                      {"1209", "0001", "SN9", "", "Port_#0001.Hub_#0004"}},
        CIdentityCase{"NeitherLocation",
                      {Node(L"USB\\VID_1209&PID_0001\\SN9", -1)},
                      {"1209", "0001", "SN9", "", ""}},
        // A port of the mainboard or a virtual one has no USB device above it.
        CIdentityCase{"NoUsbDevice",
                      {Node(L"ACPI\\PNP0501\\1", 1), Node(L"ACPI\\PNP0A08\\0", 2),
                       Node(L"HTREE\\ROOT\\0", -1)},
                      {}},
        // A USB id that is not four hex digits is no USB identity.
        CIdentityCase{"BrokenUsbId", {Node(L"USB\\VID_12&PID_0002\\SN", -1)}, {}},
        CIdentityCase{"IdThatCannotBeRead", {Node(L"", -1)}, {}},
        // A tree that loops (it never should) ends the walk rather than the program.
        CIdentityCase{"ParentLoop",
                      {Node(L"USB\\VID_1209&PID_0002&MI_00\\6&1&0&0000", 1),
                       Node(L"USB\\VID_1209&PID_0002&MI_02\\6&1&0&0002", 0)},
                      {}}),
    [](const ::testing::TestParamInfo<CIdentityCase>& param) {
        return std::string(param.param.name);
    });

struct CInstanceIdCase {
    const char* id;
    bool bParsed;
    bool bUsb;
    const char* interfaceNumber;
    const char* instance;
    bool bSerialNumber;
};

class InstanceIdTest : public ::testing::TestWithParam<CInstanceIdCase> {};

TEST_P(InstanceIdTest, PartsOfTheId) {
    CInstanceIdParts parts;
    EXPECT_EQ(ParseInstanceId(GetParam().id, parts), GetParam().bParsed);
    EXPECT_EQ(parts.bUsb, GetParam().bUsb);
    EXPECT_EQ(parts.strInterface, GetParam().interfaceNumber);
    EXPECT_EQ(parts.strInstance, GetParam().instance);
    EXPECT_EQ(parts.bSerialNumber, GetParam().bSerialNumber);
}

INSTANTIATE_TEST_SUITE_P(
    Ids, InstanceIdTest,
    ::testing::Values(
        CInstanceIdCase{"USB\\VID_1209&PID_0002\\SN1", true, true, "", "SN1", true},
        CInstanceIdCase{"USB\\VID_1209&PID_0002&MI_01\\7&3&0&0001", true, true, "01", "7&3&0&0001",
                        false},
        CInstanceIdCase{"USB\\ROOT_HUB30\\4&1A2B&0&0", true, false, "", "4&1A2B&0&0", false},
        // Only the USB bus's own nodes count; the adapter's driver is walked past.
        CInstanceIdCase{"FTDIBUS\\VID_0403+PID_6001+A5\\0000", true, false, "", "0000", true},
        CInstanceIdCase{"USB\\VID_1209&PID_0002", false, false, "", "", false},
        CInstanceIdCase{"", false, false, "", "", false}));

}  // namespace
