#pragma once

#include <filesystem>
#include <string>

#include "app/PlatformFile.h"
#include "app/Result.h"

/// File name of the settings file, which remembers the last COM port used.
inline constexpr const char* kSettingsFileName = "BrindlecastFV01.033.ini";

/// File name of the firmware image a write takes by default, in the current folder.
inline constexpr const char* kFirmwareFileName = "BrindlecastFV01.033.fwu";

/// The per-user configuration directory: $XDG_CONFIG_HOME/CorvanelGUI, or
/// ~/.config/CorvanelGUI when that is unset or not an absolute path; on Windows
/// %LOCALAPPDATA%\CorvanelGUI.
std::filesystem::path ConfigDirectory();

/// Full path of the settings file: in the configuration directory, because program folders
/// are not writable there; on Windows beside the program when a file can be made in its folder
/// (the program copied into a folder of its own), else in the configuration directory
/// (installed under Program Files). Looked up anew at every call.
std::filesystem::path DefaultSettingsPath();

/// The folder of the settings file on Windows: `programDir` when `canCreateFileIn` (which
/// tries; tests pass their own) says a file can be made there, else `perUserDir`.
std::filesystem::path ChooseSettingsDirectory(
    const std::filesystem::path& programDir, const std::filesystem::path& perUserDir,
    bool (*canCreateFileIn)(const std::filesystem::path&) = CanCreateFileIn);

/// The port number kept as key "COM" of section "Application" in profile text `text`, read
/// with atoi rules (leading blanks, one sign, digits up to the first non-digit; none gives 0).
/// Section and key names match regardless of case; the first matching section and key count.
/// A missing section or key gives 0.
int ParseComPort(const std::string& text);

/// True when section "Application" of profile text `text` holds key "Pack" with the value 1
/// (blanks and enclosing quotes aside): the window then joins contiguous short blocks into
/// blocks of up to 57 bytes (longer ones go whole). The window never writes the key; without
/// it, or with any other value, it sends the frames the reading rules make.
bool ParsePackSetting(const std::string& text);

/// ParsePackSetting of the settings file `file`; false when it cannot be read.
bool ReadPackSetting(const std::filesystem::path& file);

/// `text` with key "COM" of section "Application" set to `nComPort`: the first matching key's
/// value is replaced, else the key is added at the end of the first matching section, else the
/// section is added at the end. Every other byte is kept; new lines use the text's line ends.
std::string SetComPortInText(const std::string& text, int nComPort);

/// The port number kept in the settings file `file`; 0 when the file, the section or the key
/// is missing or the file cannot be read (a FIFO, a device or a file past the size limit of
/// ReadSmallTextFile in its place counts as unreadable, and is never waited on).
int ReadComPort(const std::filesystem::path& file);

/// Stores `nComPort` in the settings file `file`, creating the file and its directory when
/// missing. The file is replaced in one step, so a crash never leaves it cut short.
/// Fails when it cannot be written, or when a file in its place cannot be read (its other
/// lines would be lost).
CStatus WriteComPort(const std::filesystem::path& file, int nComPort);
