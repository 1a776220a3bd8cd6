#pragma once

#include <string>

/// The package that brings the window's Japanese font: the one the Debian package depends on.
inline constexpr const char* kJapaneseFontPackage = CORVANEL_JAPANESE_FONT_PACKAGE;

/// What the operator is told at start when no installed font writes Japanese: every text of the
/// window would show as boxes. In English, which any font shows; the window opens after it.
std::string MissingJapaneseFontNotice();
