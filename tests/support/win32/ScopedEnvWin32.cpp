// The environment of the test process on Windows: the system's own (what GetEnvironmentVariableW,
// GetTempPathW and the programs the test starts see), in UTF-16.
#include <windows.h>

#include "app/win32/WideTextWin32.h"
#include "tests/support/ScopedEnv.h"

namespace corvanel::test {

void SetEnv(const std::string& name, const std::optional<std::string>& value) {
    SetEnvironmentVariableW(WideFromUtf8(name).c_str(),
                            value ? WideFromUtf8(*value).c_str() : nullptr);
}

std::optional<std::string> GetEnv(const std::string& name) {
    const std::wstring wideName = WideFromUtf8(name);
    const DWORD length = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
    if (length == 0) {
        return std::nullopt;
    }
    std::wstring value(length, L'\0');
    const DWORD written = GetEnvironmentVariableW(wideName.c_str(), value.data(), length);
    value.resize(written < length ? written : 0);
    return Utf8FromWide(value);
}

}  // namespace corvanel::test
