/*
 * Answers the device-set and devnode queries of a port walk from the test's `devices` vector,
 * whose index serves as enumeration index, DevInst and parent link alike. EnumDeviceInfo puts the
 * index into DevInst, and the property, parent and id calls look the device up by it. A failing
 * set call leaves its code in m_dwError for LastError, while the devnode calls return their
 * CONFIGRET directly. nSetsOpen rises with a set handed out and falls with its release, so a test
 * can see a leaked one.
 */
#include "tests/serial/win32/FakeSetupDiWin32.h"

#include <gtest/gtest.h>

#include <cstring>

namespace corvanel::test {

namespace {

// Any value the fake knows again; the walk only hands it back.
const HDEVINFO kSet = reinterpret_cast<HDEVINFO>(0x5E7);

/// The bytes of a value as the system stores it: each text with its zero when `zeroEnded`, a
/// list with an empty text after the last.
std::wstring ValueOf(const std::vector<std::wstring>& texts, bool zeroEnded, bool list) {
    // The list {"a", "b"} becomes a, 0, b, 0, 0: five characters, whatever `zeroEnded` says. The
    // single text "COM7" has five characters with its zero and four without.
    std::wstring value;
    for (const std::wstring& text : texts) {
        value += text;
        if (zeroEnded || list) {
            value.push_back(L'\0');
        }
    }
    if (list) {
        value.push_back(L'\0');
    }
    return value;
}

}  // namespace

HDEVINFO CFakeSetupDi::GetClassDevs(const GUID* classGuid, PCWSTR enumerator, HWND parent,
                                    DWORD flags) {
    dwFlags = flags;
    bWholeSystem = classGuid == nullptr && enumerator == nullptr && parent == nullptr;
    if (bNoSet) {
        m_dwError = ERROR_ACCESS_DENIED;
        return INVALID_HANDLE_VALUE;
    }
    // Counted after the failure return, since a refused call hands out no set to destroy.
    ++nSetsOpen;
    return kSet;
}

BOOL CFakeSetupDi::EnumDeviceInfo(HDEVINFO set, DWORD index, SP_DEVINFO_DATA* device) {
    EXPECT_EQ(set, kSet);
    EXPECT_EQ(device->cbSize, sizeof(SP_DEVINFO_DATA));
    // An index equal to the count ends the walk, so an empty tree ends it at index 0. The code
    // lets a caller tell the end from a real failure.
    if (index >= devices.size()) {
        m_dwError = ERROR_NO_MORE_ITEMS;
        return FALSE;
    }
    device->DevInst = index;
    return TRUE;
}

BOOL CFakeSetupDi::GetDeviceRegistryProperty(HDEVINFO set, SP_DEVINFO_DATA* device, DWORD property,
                                             DWORD* valueType, BYTE* buffer, DWORD size,
                                             DWORD* required) {
    EXPECT_EQ(set, kSet);
    const CFakeDevice& fake = devices.at(device->DevInst);
    const std::optional<std::wstring>* value = property == SPDRP_DEVICEDESC     ? &fake.description
                                               : property == SPDRP_FRIENDLYNAME ? &fake.friendlyName
                                                                                : nullptr;
    if (value == nullptr || !value->has_value()) {
        m_dwError = ERROR_INVALID_DATA;
        return FALSE;
    }
    const std::wstring text = ValueOf({**value}, fake.bZeroEnded, false);
    const DWORD bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    // The size goes out before the buffer is looked at, so a first call without a buffer learns
    // how many bytes to give the second.
    if (required != nullptr) {
        *required = bytes;
    }
    if (buffer == nullptr || size < bytes) {
        m_dwError = ERROR_INSUFFICIENT_BUFFER;
        return FALSE;
    }
    std::memcpy(buffer, text.data(), bytes);
    if (valueType != nullptr) {
        *valueType = REG_SZ;
    }
    return TRUE;
}

BOOL CFakeSetupDi::DestroyDeviceInfoList(HDEVINFO set) {
    EXPECT_EQ(set, kSet);
    --nSetsOpen;
    return TRUE;
}

const CFakeDevice* CFakeSetupDi::Node(DEVINST node) const {
    // DEVINST is unsigned, so this one comparison covers every index outside the tree.
    return node < devices.size() ? &devices[node] : nullptr;
}

CONFIGRET CFakeSetupDi::GetParent(DEVINST* parent, DEVINST node) {
    const CFakeDevice* fake = Node(node);
    if (fake == nullptr || fake->nParent < 0) {
        return CR_NO_SUCH_DEVNODE;
    }
    *parent = static_cast<DEVINST>(fake->nParent);
    return CR_SUCCESS;
}

CONFIGRET CFakeSetupDi::GetDeviceId(DEVINST node, PWSTR buffer, ULONG length) {
    const CFakeDevice* fake = Node(node);
    if (fake == nullptr || fake->instanceId.empty()) {
        return CR_NO_SUCH_DEVNODE;
    }
    // The system's id has at most MAX_DEVICE_ID_LEN characters; the walk gives room for them.
    EXPECT_GE(length, static_cast<ULONG>(MAX_DEVICE_ID_LEN));
    // The terminating zero needs a place too: with a length of 200, an id of 199 characters fits
    // and one of 200 does not.
    if (fake->instanceId.size() >= length) {
        return CR_BUFFER_SMALL;
    }
    std::memcpy(buffer, fake->instanceId.c_str(), (fake->instanceId.size() + 1) * sizeof(wchar_t));
    return CR_SUCCESS;
}

CONFIGRET CFakeSetupDi::GetNodeProperty(DEVINST node, ULONG property, ULONG* valueType,
                                        void* buffer, ULONG* length) {
    const CFakeDevice* fake = Node(node);
    if (fake == nullptr) {
        return CR_NO_SUCH_DEVNODE;
    }
    std::wstring value;
    if (property == CM_DRP_LOCATION_PATHS && fake->locationPaths) {
        value = ValueOf(*fake->locationPaths, true, true);
        *valueType = REG_MULTI_SZ;
    } else if (property == CM_DRP_LOCATION_INFORMATION && fake->locationInformation) {
        value = ValueOf({*fake->locationInformation}, fake->bZeroEnded, false);
        *valueType = REG_SZ;
    } else {
        return CR_NO_SUCH_VALUE;
    }
    const ULONG bytes = static_cast<ULONG>(value.size() * sizeof(wchar_t));
    // `length` goes both ways: the caller's room must be saved before the needed size overwrites
    // it.
    const ULONG room = *length;
    *length = bytes;
    if (buffer == nullptr || room < bytes) {
        return CR_BUFFER_SMALL;
    }
    std::memcpy(buffer, value.data(), bytes);
    return CR_SUCCESS;
}

}  // namespace corvanel::test
