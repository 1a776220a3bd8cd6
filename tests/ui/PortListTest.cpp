// Refilling the port lists: the three targets, their order, and no selection afterwards.
#include "serial/linux/PortCatalogueLinux.h"
#include "tests/serial/linux/SysfsFixtureLinux.h"
#include "tests/support/ResultText.h"
#include "tests/ui/DialogFixture.h"
#include "ui/ControlIds.h"

namespace corvanel::test {
namespace {

using CPortListTest = CDialogFixture;

const std::vector<std::string> kEnumerated = {
    "Stage Controller Usb Cdc Port (COM3)", "USB Serial Port (COM10)",
    "Printer Port (LPT1)",  // no "(COM": never listed
    "stage controller usb cdc port (COM2)", "Another Adapter (COM1)"};

TEST_F(CPortListTest, TargetsFillTheirListsInTheirOrderWithNoSelection) {
    CCorvanelGUIDlg& dialog = Dialog();
    m_ports = kEnumerated;
    const std::vector<std::string> enumerated = {
        "Stage Controller Usb Cdc Port (COM3)", "USB Serial Port (COM10)",
        "stage controller usb cdc port (COM2)", "Another Adapter (COM1)"};
    const std::vector<std::string> sorted = {
        "Another Adapter (COM1)", "stage controller usb cdc port (COM2)",
        "Stage Controller Usb Cdc Port (COM3)", "USB Serial Port (COM10)"};

    m_view.Choose(IDC_COM_PORT, 0);
    m_view.Choose(IDC_REGISTRATION_PORT, 0);
    const std::map<int, int> refills = m_view.refills;

    dialog.RefreshPortList(0);
    EXPECT_EQ(m_view.lists[IDC_COM_PORT], enumerated);
    EXPECT_EQ(m_view.selections[IDC_COM_PORT], -1);
    EXPECT_EQ(m_view.refills[IDC_REGISTRATION_PORT], refills.at(IDC_REGISTRATION_PORT));

    dialog.RefreshPortList(1);
    EXPECT_EQ(dialog.GetHiddenControls().strHiddenPortEntries, enumerated);
    EXPECT_EQ(dialog.GetHiddenControls().nHiddenPortSelection, -1);
    EXPECT_EQ(m_view.lists[IDC_REGISTRATION_PORT], sorted);
    EXPECT_EQ(m_view.selections[IDC_REGISTRATION_PORT], -1);

    dialog.RefreshPortList(2);
    EXPECT_EQ(dialog.GetHiddenControls().strCheckPortEntries, enumerated);
    EXPECT_EQ(m_view.refills[IDC_COM_PORT], refills.at(IDC_COM_PORT) + 1);
}

TEST_F(CPortListTest, DropdownsRefillTheirOwnGroup) {
    CCorvanelGUIDlg& dialog = Dialog();
    m_ports = {"New Port (COM9)"};
    dialog.OnDropdownRegistrationPort();
    EXPECT_EQ(m_view.lists[IDC_REGISTRATION_PORT], m_ports);
    EXPECT_EQ(dialog.GetHiddenControls().strHiddenPortEntries, m_ports);
    EXPECT_NE(m_view.lists[IDC_COM_PORT], m_ports);
    dialog.OnDropdownComPort();
    EXPECT_EQ(m_view.lists[IDC_COM_PORT], m_ports);
}

TEST_F(CPortListTest, NoPortsGiveEmptyLists) {
    m_ports.clear();
    Dialog();
    EXPECT_TRUE(m_view.lists[IDC_COM_PORT].empty());
    EXPECT_TRUE(m_view.lists[IDC_REGISTRATION_PORT].empty());
    EXPECT_EQ(m_view.selections[IDC_COM_PORT], -1);
}

TEST_F(CPortListTest, LoadExchangeSelectsTheFirstEntryStartingWithTheTextIgnoringCase) {
    m_ports = {"Stage Controller Usb Cdc Port (COM12)", "Stage Controller Usb Cdc Port (COM1)"};
    CCorvanelGUIDlg& dialog = Dialog();
    ChoosePort(1);
    m_ports = {"STAGE CONTROLLER USB CDC PORT (COM1) ", "Stage Controller Usb Cdc Port (COM12)"};
    dialog.RefreshPortList(0);
    dialog.WindowProc(WM_CMD_PROGRESS, 0, 1);  // runs the load exchange
    EXPECT_EQ(m_view.selections[IDC_COM_PORT], 0);
}

// The real lister over a sysfs tree and a COM registry.
TEST_F(CPortListTest, RealDevicesAndManualEntriesFromSysfsAndTheRegistry) {
    CSysfsFixture sysfs(m_dir.Path() / "sys");
    CSysfsFixture::CUsb controller;
    controller.strSerial = "SC-0001";
    sysfs.AddAcm("ttyACM0", controller);
    CSysfsFixture::CUsb adapter;
    adapter.strBusPath = "1-2";
    adapter.strVendorId = "5e6f";
    adapter.strProductId = "7a8b";
    adapter.strSerial = "AD-77";
    adapter.strProduct = "Bench Serial Adapter";
    sysfs.AddUsbSerial("ttyUSB0", adapter);
    const std::filesystem::path registryFile = m_dir.Path() / "config" / "ComPorts.txt";
    CComRegistry registry(registryFile, sysfs.Root());
    const std::filesystem::path virtualPort = m_dir.Write("pts-link", "");
    ASSERT_EQ(registry.AddManual(virtualPort.string(), "Stage Controller Usb Cdc Port").Value(), 1);

    m_env.fnListPorts = CDialogEnvironment::PortLister(
        std::make_shared<CLinuxPortCatalogue>(registryFile, sysfs.Root()));
    CCorvanelGUIDlg& dialog = Dialog();
    EXPECT_EQ(m_view.lists[IDC_COM_PORT],
              (std::vector<std::string>{"Stage Controller Usb Cdc Port (COM2)",
                                        "Bench Serial Adapter (COM3)",
                                        "Stage Controller Usb Cdc Port (COM1)"}));
    EXPECT_EQ(m_view.lists[IDC_REGISTRATION_PORT],
              (std::vector<std::string>{"Bench Serial Adapter (COM3)",
                                        "Stage Controller Usb Cdc Port (COM1)",
                                        "Stage Controller Usb Cdc Port (COM2)"}));

    sysfs.Remove("ttyACM0");  // unplugged: gone at the next opening
    dialog.OnDropdownComPort();
    EXPECT_EQ(m_view.lists[IDC_COM_PORT],
              (std::vector<std::string>{"Bench Serial Adapter (COM3)",
                                        "Stage Controller Usb Cdc Port (COM1)"}));
}

}  // namespace
}  // namespace corvanel::test
