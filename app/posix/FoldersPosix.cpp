// Where the settings file and the run record live on Linux: the XDG folders of the user.
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "app/RunRecord.h"
#include "app/Settings.h"

namespace {

/// $HOME, else the home folder of the user's account entry.
std::string HomeDirectory() {
    const char* home = std::getenv("HOME");
    std::string homeDir = home != nullptr ? home : "";
    if (homeDir.empty()) {
        if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir) {
            homeDir = entry->pw_dir;
        }
    }
    return homeDir;
}

}  // namespace

std::filesystem::path ConfigDirectory() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && xdg[0] == '/') {
        return std::filesystem::path(xdg) / "CorvanelGUI";
    }
    return std::filesystem::path(HomeDirectory()) / ".config" / "CorvanelGUI";
}

std::filesystem::path DefaultSettingsPath() {
    return ConfigDirectory() / kSettingsFileName;
}

std::filesystem::path DefaultRunRecordPath() {
    const char* state = std::getenv("XDG_STATE_HOME");
    std::filesystem::path base;
    if (state != nullptr && state[0] == '/') {
        base = state;
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr || home[0] != '/') {
            const passwd* user = getpwuid(getuid());
            home = user != nullptr ? user->pw_dir : "/";
        }
        base = std::filesystem::path(home) / ".local" / "state";
    }
    return base / "CorvanelGUI" / "runs.jsonl";
}
