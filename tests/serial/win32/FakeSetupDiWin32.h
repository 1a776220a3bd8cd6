#pragma once

// A device tree held by a test, answering the SetupAPI and configuration-manager calls of the
// port walk as the system does, and checking how they are made.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "serial/win32/SetupDiWin32.h"

namespace corvanel::test {

/// A device of the fake tree: each property a text, or nothing when its read fails. Its devnode
/// is its index in CFakeSetupDi::devices.
struct CFakeDevice {
    CFakeDevice() = default;
    /// A device of the port walk: its names, nothing of the tree.
    CFakeDevice(std::optional<std::wstring> desc, std::optional<std::wstring> friendly,
                bool zeroEnded = true)
        : description(std::move(desc)), friendlyName(std::move(friendly)), bZeroEnded(zeroEnded) {}

    std::optional<std::wstring> description;
    std::optional<std::wstring> friendlyName;
    bool bZeroEnded = true;   ///< whether the values hold their terminating zero
    std::wstring instanceId;  ///< empty: CM_Get_Device_IDW fails
    int nParent = -1;         ///< index of the parent devnode; -1: none
    /// SPDRP_LOCATION_PATHS, a list of texts; none: the property is missing.
    std::optional<std::vector<std::wstring>> locationPaths;
    std::optional<std::wstring> locationInformation;  ///< SPDRP_LOCATION_INFORMATION
};

/// The fake device set: every device present, in enumeration order.
class CFakeSetupDi : public ISetupDi {
  public:
    std::vector<CFakeDevice> devices;
    bool bNoSet = false;  ///< the set cannot be had
    int nSetsOpen = 0;
    DWORD dwFlags = 0;
    bool bWholeSystem = false;  ///< no class, no enumerator, no window: every device

    HDEVINFO GetClassDevs(const GUID* classGuid, PCWSTR enumerator, HWND parent,
                          DWORD flags) override;
    BOOL EnumDeviceInfo(HDEVINFO set, DWORD index, SP_DEVINFO_DATA* device) override;
    BOOL GetDeviceRegistryProperty(HDEVINFO set, SP_DEVINFO_DATA* device, DWORD property,
                                   DWORD* valueType, BYTE* buffer, DWORD size,
                                   DWORD* required) override;
    BOOL DestroyDeviceInfoList(HDEVINFO set) override;
    DWORD LastError() override { return m_dwError; }
    CONFIGRET GetParent(DEVINST* parent, DEVINST node) override;
    CONFIGRET GetDeviceId(DEVINST node, PWSTR buffer, ULONG length) override;
    CONFIGRET GetNodeProperty(DEVINST node, ULONG property, ULONG* valueType, void* buffer,
                              ULONG* length) override;

  private:
    const CFakeDevice* Node(DEVINST node) const;

    DWORD m_dwError = 0;
};

}  // namespace corvanel::test
