#pragma once

#include <windows.h>

/// The operator window's own dialog class: a later copy finds the running window by it (its
/// caption is the firmware's name, not the program's, so a search by title finds nothing).
inline constexpr const wchar_t* kMainWindowClass = L"CorvanelGUI.Window";

/// The message a later copy posts to the running window: come to the front.
UINT RaiseRequestMessage();

/// Registers kMainWindowClass (a dialog class with icon 127); true when it is registered.
bool RegisterMainWindowClass(HINSTANCE instance);

/// A later copy: lets the running copy take the foreground, asks its window to come to the
/// front (restored when minimised) and brings it there itself too. False when no window of
/// the running copy was found (it is still starting, or has none).
bool RaiseRunningWindow();
