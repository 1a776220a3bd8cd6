#pragma once

#include <cstddef>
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

/// The block limit of "Pack=1": one 64-byte USB packet per frame.
inline constexpr std::size_t kPackSettingOne = 57;
/// The largest block limit a "Pack=N" may ask for: the loader's largest data frame.
inline constexpr std::size_t kPackSettingMost = 250;

/// The block limit that section "Application" of profile text `text` asks writes to pack to
/// with key "Pack" (blanks and enclosing quotes aside): 57 for the value 1, N for a plain
/// number N from 2 to 250; the window then joins contiguous short blocks into blocks of up to
/// that many bytes (longer ones go whole). 0 for none: without the key, with 0 or any other
/// value, it sends the frames the reading rules make. The window never writes the key.
std::size_t ParsePackSetting(const std::string& text);

/// ParsePackSetting of the settings file `file`; 0 when it cannot be read.
std::size_t ReadPackSetting(const std::filesystem::path& file);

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
