#include "serial/win32/UsbIdentityWin32.h"

#include <memory>
#include <new>
#include <string_view>
#include <vector>

#include "app/win32/WideTextWin32.h"

namespace {

// A port hangs at most this deep below its USB device: port, function, device; a serial
// bus driver of an adapter adds one.
constexpr int kMostLevels = 4;

std::string Upper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return text;
}

std::string Lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

bool IsHex(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

/// The words of the ids part: "VID_1209&PID_0002&MI_00", or "VID_0403+PID_6001+A5" of
/// some serial bus drivers.
std::vector<std::string> IdWords(const std::string& ids) {
    std::vector<std::string> words;
    std::size_t begin = 0;
    while (begin <= ids.size()) {
        const std::size_t end = std::min(ids.find_first_of("&+", begin), ids.size());
        words.push_back(ids.substr(begin, end - begin));
        begin = end + 1;
    }
    return words;
}

/// A text property of a devnode, the first string of a list; empty when it cannot be read.
std::string ReadNodeText(ISetupDi& api, DEVINST node, ULONG property) {
    ULONG length = 0;
    ULONG valueType = 0;
    // Its result is not looked at: the call that fails for want of a buffer gives the size.
    api.GetNodeProperty(node, property, &valueType, nullptr, &length);
    if (length == 0) {
        return {};
    }
    const std::size_t count = (length + sizeof(wchar_t) - 1) / sizeof(wchar_t);
    const std::unique_ptr<wchar_t[]> buffer(new (std::nothrow) wchar_t[count]);
    if (!buffer ||
        api.GetNodeProperty(node, property, &valueType, buffer.get(), &length) != CR_SUCCESS) {
        return {};
    }
    // Both REG_SZ and REG_MULTI_SZ end their (first) text at a zero, which a value need not hold.
    std::wstring_view wide(buffer.get(), std::min<std::size_t>(count, length / sizeof(wchar_t)));
    return Utf8FromWide(wide.substr(0, wide.find(L'\0')));
}

bool ReadDeviceId(ISetupDi& api, DEVINST node, std::string& id) {
    wchar_t buffer[MAX_DEVICE_ID_LEN + 1] = {};
    if (api.GetDeviceId(node, buffer, MAX_DEVICE_ID_LEN + 1) != CR_SUCCESS) {
        return false;
    }
    buffer[MAX_DEVICE_ID_LEN] = L'\0';
    id = Utf8FromWide(std::wstring_view(buffer));
    return true;
}

}  // namespace

bool ParseInstanceId(const std::string& id, CInstanceIdParts& parts) {
    parts = {};
    const std::size_t first = id.find('\\');
    const std::size_t last = id.rfind('\\');
    if (first == std::string::npos || first == last) {
        return false;
    }
    const std::string enumerator = Upper(id.substr(0, first));
    for (const std::string& word : IdWords(id.substr(first + 1, last - first - 1))) {
        const std::string upper = Upper(word);
        const std::string value = word.substr(word.find('_') + 1);
        if (upper.rfind("VID_", 0) == 0 && value.size() == 4 && IsHex(value)) {
            parts.strVendorId = Lower(value);
        } else if (upper.rfind("PID_", 0) == 0 && value.size() == 4 && IsHex(value)) {
            parts.strProductId = Lower(value);
        } else if (upper.rfind("MI_", 0) == 0 && value.size() == 2 && IsHex(value)) {
            parts.strInterface = Lower(value);
        }
    }
    parts.strInstance = id.substr(last + 1);
    parts.bUsb = enumerator == "USB" && !parts.strVendorId.empty() && !parts.strProductId.empty();
    // Without a serial number the system makes the instance up from the device's place,
    // always with '&'s: "5&1A2B3C4D&0&3".
    parts.bSerialNumber =
        !parts.strInstance.empty() && parts.strInstance.find('&') == std::string::npos;
    return true;
}

CUsbIdentityWin32 ReadUsbIdentity(ISetupDi& api, DEVINST node) {
    std::string interfaceNumber;
    for (int level = 0; level < kMostLevels; ++level) {
        std::string id;
        CInstanceIdParts parts;
        if (!ReadDeviceId(api, node, id)) {
            break;
        }
        if (ParseInstanceId(id, parts) && parts.bUsb) {
            if (!parts.strInterface.empty()) {
                interfaceNumber = parts.strInterface;  // a function: the device is above
            } else {
                CUsbIdentityWin32 usb;
                usb.strVendorId = parts.strVendorId;
                usb.strProductId = parts.strProductId;
                usb.strSerial = parts.bSerialNumber ? parts.strInstance : std::string();
                usb.strInterface = interfaceNumber;
                usb.strLocation = ReadNodeText(api, node, CM_DRP_LOCATION_PATHS);
                if (usb.strLocation.empty()) {
                    usb.strLocation = ReadNodeText(api, node, CM_DRP_LOCATION_INFORMATION);
                }
                return usb;
            }
        }
        DEVINST parent = 0;
        if (api.GetParent(&parent, node) != CR_SUCCESS) {
            break;
        }
        node = parent;
    }
    return {};
}
