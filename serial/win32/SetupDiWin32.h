#pragma once

// The device-installation calls of the port walk behind a small interface, as IPosixIo is for
// the POSIX calls, so that tests stand a fake device set in for the system's. Windows only.

#include <windows.h>
// windows.h first: setupapi.h relies on its types.
#include <setupapi.h>
// setupapi.h first: cfgmgr32.h relies on its types.
#include <cfgmgr32.h>

/// The SetupAPI and configuration-manager calls the port walk makes, one method a call, with
/// the calls' own arguments.
class ISetupDi {
  public:
    virtual ~ISetupDi() = default;

    /// SetupDiGetClassDevsW.
    virtual HDEVINFO GetClassDevs(const GUID* classGuid, PCWSTR enumerator, HWND parent,
                                  DWORD flags) = 0;
    /// SetupDiEnumDeviceInfo.
    virtual BOOL EnumDeviceInfo(HDEVINFO set, DWORD index, SP_DEVINFO_DATA* device) = 0;
    /// SetupDiGetDeviceRegistryPropertyW.
    virtual BOOL GetDeviceRegistryProperty(HDEVINFO set, SP_DEVINFO_DATA* device, DWORD property,
                                           DWORD* valueType, BYTE* buffer, DWORD size,
                                           DWORD* required) = 0;
    /// SetupDiDestroyDeviceInfoList.
    virtual BOOL DestroyDeviceInfoList(HDEVINFO set) = 0;
    /// GetLastError, right after a call that failed.
    virtual DWORD LastError() = 0;
    /// CM_Get_Parent.
    virtual CONFIGRET GetParent(DEVINST* parent, DEVINST node) = 0;
    /// CM_Get_Device_IDW: the device's instance id.
    virtual CONFIGRET GetDeviceId(DEVINST node, PWSTR buffer, ULONG length) = 0;
    /// CM_Get_DevNode_Registry_PropertyW.
    virtual CONFIGRET GetNodeProperty(DEVINST node, ULONG property, ULONG* valueType, void* buffer,
                                      ULONG* length) = 0;
};

/// The system's SetupAPI.
ISetupDi& SystemSetupDi();
