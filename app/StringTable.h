#pragma once

#include <string>

// Numbers of the texts the program shows (string table).
inline constexpr unsigned IDS_COM_CONNECT_FAILED = 103;
inline constexpr unsigned IDS_DEVICE_INFO_INVALID = 105;
inline constexpr unsigned IDS_UPDATE_START = 32775;
inline constexpr unsigned IDS_UPDATE_SUCCESS = 32776;
inline constexpr unsigned IDS_SELECT_UPDATE_FILE = 32779;
inline constexpr unsigned IDS_BAD_ADDRESS_OPTION = 32781;
inline constexpr unsigned IDS_SET_COM_PORT = 32782;
inline constexpr unsigned IDS_WORKER_START_FAILED = 32783;
inline constexpr unsigned IDS_CAPTION = 32784;
inline constexpr unsigned IDS_FILE_OPEN_ERROR = 32787;
inline constexpr unsigned IDS_FILE_FORMAT_ERROR = 32788;
inline constexpr unsigned IDS_SEND_ERROR = 32789;
inline constexpr unsigned IDS_RECEIVE_ERROR = 32790;
inline constexpr unsigned IDS_PROCESS_STOPPED = 32791;
inline constexpr unsigned IDS_FILE_SIZE_ERROR = 32792;
inline constexpr unsigned IDS_BAD_MODE_OPTION = 32794;
inline constexpr unsigned IDS_BAD_COM_OPTION = 32795;
inline constexpr unsigned IDS_CANCELLED = 32796;
inline constexpr unsigned IDS_WINDOW_OUTSIDE_ROM = 32797;
inline constexpr unsigned IDS_ADDRESS_IN_ROM_AREA = 32798;

/// The text with number `id`, UTF-8, exactly as the table holds it; nullptr for an unknown id.
const char* LoadText(unsigned id);

/// The text `id` with its one "%d" replaced by `value` in decimal (unchanged when it has none);
/// empty for an unknown id.
std::string FormatText(unsigned id, int value);

/// The log line with the elapsed write time: "【書込時間 : M分S秒】\r\n" below an hour,
/// "【書込時間 : H時間M分SS秒】\r\n" from an hour on. A negative span shows its size.
std::string FormatElapsedTime(long long seconds);

/// Turns the texts' CR LF line ends into LF, for a terminal or a file.
std::string ToLocalLineEnds(const std::string& text);
