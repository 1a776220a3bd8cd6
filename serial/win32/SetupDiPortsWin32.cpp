#include "serial/win32/SetupDiPortsWin32.h"

#include <memory>
#include <new>
#include <string_view>

#include "app/win32/WideTextWin32.h"
#include "serial/win32/SetupDiWin32.h"

namespace {

enum class ERead {
    Read,
    Failed,    ///< the property is missing or cannot be read
    NoMemory,  ///< no buffer of the size the system asked for
};

/// Releases the device set on every way out of the walk.
class CDeviceSet {
  public:
    CDeviceSet(ISetupDi& api, HDEVINFO set) : m_api(api), m_set(set) {}
    ~CDeviceSet() { m_api.DestroyDeviceInfoList(m_set); }
    CDeviceSet(const CDeviceSet&) = delete;
    CDeviceSet& operator=(const CDeviceSet&) = delete;

  private:
    ISetupDi& m_api;
    HDEVINFO m_set;
};

/// One text property of a device, in UTF-8: a first call learns its size, a second reads it.
ERead ReadTextProperty(ISetupDi& api, HDEVINFO set, SP_DEVINFO_DATA& device, DWORD property,
                       std::string& text) {
    DWORD required = 0;
    // Its result is not looked at: the call that fails for want of a buffer gives the size.
    api.GetDeviceRegistryProperty(set, &device, property, nullptr, nullptr, 0, &required);
    const std::size_t count = (required + sizeof(wchar_t) - 1) / sizeof(wchar_t);
    const std::unique_ptr<wchar_t[]> buffer(new (std::nothrow) wchar_t[count]);
    if (!buffer) {
        return ERead::NoMemory;
    }
    DWORD valueType = 0;
    if (!api.GetDeviceRegistryProperty(set, &device, property, &valueType,
                                       reinterpret_cast<BYTE*>(buffer.get()), required, nullptr)) {
        return ERead::Failed;
    }
    // The text ends at its zero, which a value need not hold.
    std::wstring_view wide(buffer.get(), required / sizeof(wchar_t));
    wide = wide.substr(0, wide.find(L'\0'));
    text = Utf8FromWide(wide);
    return ERead::Read;
}

}  // namespace

CStatus ListComPorts(ISetupDi& api, std::vector<CSetupDiPort>& ports) {
    ports.clear();
    const HDEVINFO set =
        api.GetClassDevs(nullptr, nullptr, nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES);
    if (set == INVALID_HANDLE_VALUE) {
        const DWORD code = api.LastError();
        return {ECause::Io, "cannot list the present devices: " + SystemErrorText(code),
                static_cast<int>(code)};
    }
    const CDeviceSet release(api, set);
    for (DWORD index = 0;; ++index) {
        SP_DEVINFO_DATA device{};
        device.cbSize = sizeof(device);
        if (!api.EnumDeviceInfo(set, index, &device)) {
            break;  // past the last device (or the set failed): the walk ends either way
        }
        std::string entry;
        ERead read = ReadTextProperty(api, set, device, SPDRP_DEVICEDESC, entry);
        if (read == ERead::NoMemory) {
            break;
        }
        if (read == ERead::Failed) {
            continue;
        }
        std::string friendlyName;
        read = ReadTextProperty(api, set, device, SPDRP_FRIENDLYNAME, friendlyName);
        if (read == ERead::NoMemory) {
            break;
        }
        if (read == ERead::Read) {
            entry = std::move(friendlyName);
        }
        if (entry.find("(COM") != std::string::npos) {
            ports.push_back({std::move(entry), ReadUsbIdentity(api, device.DevInst)});
        }
    }
    return {};
}
