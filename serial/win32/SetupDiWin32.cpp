/*
 * Passes the calls of the port walk straight to SetupAPI, the configuration manager and
 * GetLastError, and hands their results back unchanged, so failures are the caller's to notice.
 * The object keeps no state: a device set got through it stays the caller's to release with
 * DestroyDeviceInfoList.
 */
#include "serial/win32/SetupDiWin32.h"

namespace {

class CSystemSetupDi : public ISetupDi {
  public:
    HDEVINFO GetClassDevs(const GUID* classGuid, PCWSTR enumerator, HWND parent,
                          DWORD flags) override {
        return ::SetupDiGetClassDevsW(classGuid, enumerator, parent, flags);
    }
    BOOL EnumDeviceInfo(HDEVINFO set, DWORD index, SP_DEVINFO_DATA* device) override {
        return ::SetupDiEnumDeviceInfo(set, index, device);
    }
    BOOL GetDeviceRegistryProperty(HDEVINFO set, SP_DEVINFO_DATA* device, DWORD property,
                                   DWORD* valueType, BYTE* buffer, DWORD size,
                                   DWORD* required) override {
        return ::SetupDiGetDeviceRegistryPropertyW(set, device, property, valueType, buffer, size,
                                                   required);
    }
    BOOL DestroyDeviceInfoList(HDEVINFO set) override {
        return ::SetupDiDestroyDeviceInfoList(set);
    }
    DWORD LastError() override { return ::GetLastError(); }
    CONFIGRET GetParent(DEVINST* parent, DEVINST node) override {
        // The last argument of the configuration-manager calls is a flags word, which these
        // functions want as 0.
        return ::CM_Get_Parent(parent, node, 0);
    }
    CONFIGRET GetDeviceId(DEVINST node, PWSTR buffer, ULONG length) override {
        return ::CM_Get_Device_IDW(node, buffer, length, 0);
    }
    CONFIGRET GetNodeProperty(DEVINST node, ULONG property, ULONG* valueType, void* buffer,
                              ULONG* length) override {
        return ::CM_Get_DevNode_Registry_PropertyW(node, property, valueType, buffer, length, 0);
    }
};

}  // namespace

ISetupDi& SystemSetupDi() {
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    static CSystemSetupDi api;
    return api;
}
