// The Windows catalogue against the system's own SetupAPI: a device registered in the Ports
// class with a friendly name is listed by the all-classes walk under its COM number. Under wine
// a registered device counts as present; on a Windows where registering needs rights the
// test is skipped.
#include <gtest/gtest.h>

#include <windows.h>
// windows.h first: the others rely on its types.
#include <initguid.h>
// initguid.h before devguid.h defines the class GUIDs here instead of declaring them.
#include <devguid.h>
#include <setupapi.h>
// setupapi.h first: cfgmgr32.h relies on its types.
#include <cfgmgr32.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/win32/WideTextWin32.h"
#include "serial/PortCatalogue.h"

namespace {

// The device name the test devices are registered under; the system makes their instance ids
// "ROOT\CORVANELTESTPORT\0000" and so on.
constexpr const wchar_t* kDeviceName = L"CorvanelTestPort";

/// Removes test devices an earlier run left behind when it was killed.
void RemoveLeftoverDevices() {
    const HDEVINFO set = ::SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, 0);
    if (set == INVALID_HANDLE_VALUE) {
        return;
    }
    const std::wstring prefix = L"ROOT\\CORVANELTESTPORT\\";
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof(device);
    for (DWORD index = 0; ::SetupDiEnumDeviceInfo(set, index, &device); ++index) {
        wchar_t id[MAX_DEVICE_ID_LEN] = {};
        if (::SetupDiGetDeviceInstanceIdW(set, &device, id, MAX_DEVICE_ID_LEN, nullptr) &&
            std::wstring(id).rfind(prefix, 0) == 0) {
            ::SetupDiRemoveDevice(set, &device);
        }
    }
    ::SetupDiDestroyDeviceInfoList(set);
}

/// A device registered for the length of a test and removed after it.
class CRegisteredDevice {
  public:
    /// Registers a Ports-class device with `description` and, unless empty, `friendlyName`.
    CRegisteredDevice(const std::wstring& description, const std::wstring& friendlyName) {
        m_set = ::SetupDiCreateDeviceInfoList(&GUID_DEVCLASS_PORTS, nullptr);
        if (m_set == INVALID_HANDLE_VALUE) {
            m_strError = "SetupDiCreateDeviceInfoList: " + SystemErrorText(::GetLastError());
            return;
        }
        m_device.cbSize = sizeof(m_device);
        if (!::SetupDiCreateDeviceInfoW(m_set, kDeviceName, &GUID_DEVCLASS_PORTS,
                                        description.c_str(), nullptr, DICD_GENERATE_ID,
                                        &m_device)) {
            m_strError = "SetupDiCreateDeviceInfoW: " + SystemErrorText(::GetLastError());
            return;
        }
        if (!friendlyName.empty() &&
            !::SetupDiSetDeviceRegistryPropertyW(
                m_set, &m_device, SPDRP_FRIENDLYNAME,
                reinterpret_cast<const BYTE*>(friendlyName.c_str()),
                static_cast<DWORD>((friendlyName.size() + 1) * sizeof(wchar_t)))) {
            m_strError = "SetupDiSetDeviceRegistryPropertyW: " + SystemErrorText(::GetLastError());
            return;
        }
        if (!::SetupDiRegisterDeviceInfo(m_set, &m_device, 0, nullptr, nullptr, nullptr)) {
            m_strError = "SetupDiRegisterDeviceInfo: " + SystemErrorText(::GetLastError());
            return;
        }
        m_bRegistered = true;
    }
    ~CRegisteredDevice() {
        if (m_bRegistered) {
            ::SetupDiRemoveDevice(m_set, &m_device);
        }
        if (m_set != INVALID_HANDLE_VALUE) {
            ::SetupDiDestroyDeviceInfoList(m_set);
        }
    }
    CRegisteredDevice(const CRegisteredDevice&) = delete;
    CRegisteredDevice& operator=(const CRegisteredDevice&) = delete;

    bool Registered() const { return m_bRegistered; }
    const std::string& Error() const { return m_strError; }

  private:
    HDEVINFO m_set = INVALID_HANDLE_VALUE;
    SP_DEVINFO_DATA m_device{};
    bool m_bRegistered = false;
    std::string m_strError;
};

std::vector<CPortInfo> ListedPorts() {
    std::string error;
    std::vector<CPortInfo> ports = SystemPortCatalogue()->ListPorts(&error, nullptr);
    EXPECT_EQ(error, "");
    return ports;
}

const CPortInfo* FindEntry(const std::vector<CPortInfo>& ports, const std::string& entry) {
    const auto it = std::find_if(ports.begin(), ports.end(),
                                 [&](const CPortInfo& port) { return port.EntryText() == entry; });
    return it == ports.end() ? nullptr : &*it;
}

TEST(RegisteredDeviceTest, ListedByItsFriendlyNameUnderItsComNumber) {
    const std::string entry = "Stage Controller Usb Cdc Port (COM7)";
    RemoveLeftoverDevices();
    ASSERT_EQ(FindEntry(ListedPorts(), entry), nullptr);
    {
        CRegisteredDevice device(L"USB Serial Device", WideFromUtf8(entry));
        if (!device.Registered()) {
            GTEST_SKIP() << "cannot register a device here: " << device.Error();
        }
        const std::vector<CPortInfo> ports = ListedPorts();
        const CPortInfo* port = FindEntry(ports, entry);
        ASSERT_NE(port, nullptr);
        EXPECT_EQ(port->nCom, 7);
        EXPECT_EQ(port->strDevice, "\\\\.\\COM7");
        EXPECT_EQ(port->strDescription, "Stage Controller Usb Cdc Port");
    }
    EXPECT_EQ(FindEntry(ListedPorts(), entry), nullptr) << "still listed after its removal";
}

TEST(RegisteredDeviceTest, ListedByItsDescriptionWithoutAFriendlyName) {
    const std::string entry = "Corvanel Bench Port (COM8)";
    CRegisteredDevice device(WideFromUtf8(entry), std::wstring());
    if (!device.Registered()) {
        GTEST_SKIP() << "cannot register a device here: " << device.Error();
    }
    const std::vector<CPortInfo> ports = ListedPorts();
    const CPortInfo* port = FindEntry(ports, entry);
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->nCom, 8);
}

}  // namespace
