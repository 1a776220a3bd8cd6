#pragma once

// Numbers of the window's controls and commands, as template 102 and menu 129 know them.

// The operator's controls. The platform's dialog commands 1 and 2 (the system's IDOK and
// IDCANCEL) go by names of their own: windows.h defines those names as macros.
inline constexpr int ID_DIALOG_OK = 1;                 ///< exit button (the default button)
inline constexpr int ID_DIALOG_CANCEL = 2;             ///< Escape
inline constexpr int IDC_PROGRESS = 1018;              ///< progress bar of the write
inline constexpr int IDC_LOG = 1019;                   ///< log pane
inline constexpr int IDC_FIRMWARE_UPDATE = 1020;       ///< update button (step 3)
inline constexpr int IDC_COM_PORT = 1023;              ///< port list of the update (step 2)
inline constexpr int IDC_COM_PORT_LABEL = 1024;        ///< "接続先：" of list 1023
inline constexpr int IDC_REGISTRATION_LABEL = 1028;    ///< "接続先：" of list 1050
inline constexpr int IDC_VERSION_REGISTRATION = 1044;  ///< version-registration button (step 6)
inline constexpr int IDC_REGISTRATION_PORT = 1050;     ///< port list of the registration (step 5)

// Lists that never show: the hidden port list beside 1050 and the update-check panel's list.
inline constexpr int IDC_HIDDEN_PORT = 1026;
inline constexpr int IDC_CHECK_PORT = 1032;

/// Menu command of "&バージョン情報".
inline constexpr int ID_VERSION_INFO = 32773;
/// System command that opens the version-information box (low four bits are the platform's).
inline constexpr unsigned IDM_ABOUTBOX = 0x0010;
