// The Windows port catalogue against a fake device set under the SetupAPI calls: which names
// become entries, what a failed read does, and what the catalogue makes of the entries.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "serial/PortCatalogue.h"
#include "serial/PortIdentity.h"
#include "serial/win32/PortCatalogueWin32.h"
#include "serial/win32/SetupDiPortsWin32.h"
#include "serial/win32/SetupDiWin32.h"
#include "tests/serial/win32/FakeSetupDiWin32.h"
#include "tests/support/ResultText.h"

using corvanel::test::Taken;

namespace {

using corvanel::test::CFakeDevice;
using corvanel::test::CFakeSetupDi;

const std::optional<std::wstring> kNone;

struct CWalkCase {
    const char* name;
    std::vector<CFakeDevice> devices;
    std::vector<std::string> entries;
    friend void PrintTo(const CWalkCase& c, std::ostream* os) { *os << c.name; }
};

class SetupDiWalkTest : public ::testing::TestWithParam<CWalkCase> {};

TEST_P(SetupDiWalkTest, EntriesOfThePresentDevicesOfEveryClass) {
    CFakeSetupDi api;
    api.devices = GetParam().devices;
    std::vector<CSetupDiPort> ports = {{"left from before", {}}};
    std::string error;
    EXPECT_TRUE(Taken(ListComPorts(api, ports), error));
    std::vector<std::string> entries;
    for (const CSetupDiPort& port : ports) {
        entries.push_back(port.strEntry);
    }
    EXPECT_EQ(entries, GetParam().entries);
    EXPECT_EQ(error, "");
    EXPECT_EQ(api.dwFlags, static_cast<DWORD>(DIGCF_PRESENT | DIGCF_ALLCLASSES));
    EXPECT_TRUE(api.bWholeSystem);
    EXPECT_EQ(api.nSetsOpen, 0);  // the set is released
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SetupDiWalkTest,
    ::testing::Values(
        CWalkCase{"FriendlyNameBeforeDescription",
                  {{L"USB Serial Device", L"Stage Controller Usb Cdc Port(COM7)"}},
                  {"Stage Controller Usb Cdc Port(COM7)"}},
        CWalkCase{"DescriptionWithoutFriendlyName",
                  {{L"Communications Port (COM1)", kNone}},
                  {"Communications Port (COM1)"}},
        // The friendly name is the entry once it can be read, "(COM" or not.
        CWalkCase{"FriendlyNameWithoutComHidesTheDescription",
                  {{L"Serial link (COM3)", L"Bluetooth Link"}},
                  {}},
        CWalkCase{"OnlyNamesWithComAreListed",
                  {{L"Printer Port", L"Printer Port (LPT1)"},
                   {L"HID Keyboard Device", kNone},
                   {L"USB Serial Device", L"USB Serial Device (COM4)"}},
                  {"USB Serial Device (COM4)"}},
        CWalkCase{"ComInSmallLettersIsNoCom", {{L"Port", L"Port (com5)"}}, {}},
        CWalkCase{"DescriptionThatCannotBeReadLeavesTheDeviceOut",
                  {{kNone, L"Ghost Port (COM4)"}, {L"Modem (COM2)", kNone}},
                  {"Modem (COM2)"}},
        CWalkCase{"EnumerationOrderIsKept",
                  {{L"USB Serial Device (COM10)", kNone},
                   {L"USB Serial Device (COM9)", kNone},
                   {L"Communications Port (COM1)", kNone}},
                  {"USB Serial Device (COM10)", "USB Serial Device (COM9)",
                   "Communications Port (COM1)"}},
        CWalkCase{"ValueWithoutItsZero",
                  {{L"Desc", L"Stage Controller Usb Cdc Port(COM12)", false}},
                  {"Stage Controller Usb Cdc Port(COM12)"}},
        CWalkCase{"JapaneseNameInUtf8",
                  {{L"\u30B7\u30EA\u30A2\u30EB (COM3)", kNone}},
                  {"\xE3\x82\xB7\xE3\x83\xAA\xE3\x82\xA2\xE3\x83\xAB (COM3)"}},
        // Listed as the system names it; the number is the business of the list's users.
        CWalkCase{"ComElsewhereInTheName", {{L"Port (COM3) spare", kNone}}, {"Port (COM3) spare"}},
        CWalkCase{"NoDevices", {}, {}}),
    [](const ::testing::TestParamInfo<CWalkCase>& param) { return std::string(param.param.name); });

TEST(SetupDiWalkFailureTest, SetThatCannotBeHadGivesNoEntries) {
    CFakeSetupDi api;
    api.bNoSet = true;
    api.devices = {{L"Communications Port (COM1)", kNone}};
    std::vector<CSetupDiPort> ports = {{"left from before", {}}};
    std::string error;
    EXPECT_FALSE(Taken(ListComPorts(api, ports), error));
    EXPECT_TRUE(ports.empty());
    EXPECT_NE(error.find("cannot list the present devices"), std::string::npos) << error;
    EXPECT_EQ(api.nSetsOpen, 0);

    CWinPortCatalogue catalogue(api);
    std::vector<CPortInfo> unnumbered;
    EXPECT_TRUE(catalogue.ListPorts(&error, &unnumbered).empty());
    EXPECT_FALSE(error.empty());
}

TEST(WinPortCatalogueTest, PortsCarryTheSystemsNumberNameAndDevice) {
    CFakeSetupDi api;
    api.devices = {{L"USB Serial Device", L"Stage Controller Usb Cdc Port(COM10)"},
                   {L"Communications Port (COM9)", kNone},
                   {L"Printer Port (LPT1)", kNone},
                   {L"Port (COM3) spare", kNone},
                   {L"Communications Port (COM1)", kNone}};
    CWinPortCatalogue catalogue(api);
    std::string error = "stale";
    std::vector<CPortInfo> unnumbered(1);
    std::vector<CPortInfo> ports = catalogue.ListPorts(&error, &unnumbered);
    EXPECT_EQ(error, "");
    EXPECT_TRUE(unnumbered.empty());
    ASSERT_EQ(ports.size(), 4u);
    EXPECT_EQ(ports[0].nCom, 10);
    EXPECT_EQ(ports[0].strDevice, "\\\\.\\COM10");
    EXPECT_EQ(ports[0].EntryText(), "Stage Controller Usb Cdc Port(COM10)");
    EXPECT_EQ(ports[0].strDescription, "Stage Controller Usb Cdc Port");
    EXPECT_EQ(ports[1].strDescription, "Communications Port");
    // A name without a COM number at its end is listed, with no number and nothing to open.
    EXPECT_EQ(ports[2].nCom, 0);
    EXPECT_EQ(ports[2].strDevice, "");
    EXPECT_EQ(ports[2].EntryText(), "Port (COM3) spare");

    // Sorted by number, COM10 comes after COM9 (as text it would come before).
    SortByComNumber(ports);
    std::vector<std::string> entries;
    for (const CPortInfo& port : ports) {
        entries.push_back(port.EntryText());
    }
    EXPECT_EQ(entries, (std::vector<std::string>{
                           "Communications Port (COM1)", "Communications Port (COM9)",
                           "Stage Controller Usb Cdc Port(COM10)", "Port (COM3) spare"}));
}

TEST(WinPortCatalogueTest, ComNamesOpenInTheDeviceNamespace) {
    CFakeSetupDi api;
    CWinPortCatalogue catalogue(api);
    std::string error;
    EXPECT_EQ(Taken(catalogue.ResolvePort(7), error), "\\\\.\\COM7");
    EXPECT_EQ(Taken(catalogue.ResolveName("com07"), error), "\\\\.\\COM7");
    EXPECT_EQ(Taken(catalogue.ResolveName("COM12"), error), "\\\\.\\COM12");
    EXPECT_EQ(Taken(catalogue.ResolveName("\\\\.\\COM12"), error), "\\\\.\\COM12");
    EXPECT_EQ(Taken(catalogue.ResolveName("COM0"), error), "");
    EXPECT_EQ(error, "COM0 is not a port number");
    EXPECT_EQ(Taken(catalogue.ResolveName("COM1x"), error), "");
    EXPECT_EQ(error, "'COM1x' is neither COMn nor a device path");
    EXPECT_EQ(api.nSetsOpen, 0);
}

TEST(WinPortCatalogueTest, DeviceNamesGiveTheirNumber) {
    CFakeSetupDi api;
    CWinPortCatalogue catalogue(api);
    EXPECT_EQ(ComNumberOfDevice(catalogue, "\\\\.\\COM12"), 12);
    EXPECT_EQ(ComNumberOfDevice(catalogue, "\\\\.\\com3"), 3);
    EXPECT_EQ(ComNumberOfDevice(catalogue, "\\\\.\\LPT1"), 0);
    EXPECT_EQ(ComNumberOfDevice(catalogue, "COM12"), 0);
    EXPECT_EQ(ComNumberOfDevice(catalogue, "C:\\ports\\COM12"), 0);

    const CRunPort byNumber = IdentifyPort(catalogue, 5, "");
    EXPECT_EQ(byNumber.nCom, 5);
    EXPECT_EQ(byNumber.strDevice, "\\\\.\\COM5");
    const CRunPort byDevice = IdentifyPort(catalogue, 0, "\\\\.\\COM12");
    EXPECT_EQ(byDevice.nCom, 12);
    EXPECT_EQ(byDevice.strDevice, "\\\\.\\COM12");
}

TEST(WinDevicePathTest, NamesWithABackslashOrSlash) {
    EXPECT_TRUE(IsDevicePath("\\\\.\\COM3"));
    EXPECT_TRUE(IsDevicePath("C:/ports/update"));
    EXPECT_FALSE(IsDevicePath("COM3"));
}

}  // namespace
