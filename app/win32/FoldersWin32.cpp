// Where the settings file and the run record live on Windows: the settings beside the program
// when its folder takes a file (the program copied into a folder, as it is used), else with the
// run record in the user's %LOCALAPPDATA%\CorvanelGUI.
#include <shlobj.h>
#include <windows.h>

#include "app/CommonProc.h"
#include "app/PlatformFile.h"
#include "app/RunRecord.h"
#include "app/Settings.h"

namespace {

/// %LOCALAPPDATA% when it is set to an absolute path, else the system's own answer.
std::filesystem::path LocalAppData() {
    const DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", nullptr, 0);
    if (length > 1) {
        std::wstring value(length, L'\0');
        const DWORD written = GetEnvironmentVariableW(L"LOCALAPPDATA", value.data(), length);
        value.resize(written < length ? written : 0);
        const std::filesystem::path path(value);
        if (path.is_absolute()) {
            return path;
        }
    }
    PWSTR known = nullptr;
    std::filesystem::path path;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &known))) {
        path = known;
    }
    CoTaskMemFree(known);
    return path;
}

}  // namespace

std::filesystem::path ConfigDirectory() {
    return LocalAppData() / L"CorvanelGUI";
}

std::filesystem::path DefaultSettingsPath() {
    const std::filesystem::path programDir = PathFromUtf8(CCommonProc::GetModuleDirectory());
    return ChooseSettingsDirectory(programDir, ConfigDirectory()) / kSettingsFileName;
}

std::filesystem::path DefaultRunRecordPath() {
    return ConfigDirectory() / L"runs.jsonl";
}
