#pragma once

#include <windows.h>

#include "ui/win32/DialogTemplateWin32.h"

/// The version-information box (template 100) over `owner`, in the window's font; returns when
/// OK, Escape or its close box has ended it.
void RunAboutBox(HWND owner, const CWindowFontChoice& font);
