#pragma once

// Texts at the Win32 boundary: the program keeps UTF-8 inside and hands the system UTF-16
// (the wide calls), so Japanese folder and file names pass both ways. Windows builds only.

#include <string>
#include <string_view>

/// UTF-8 to UTF-16; bytes that are not UTF-8 become U+FFFD.
std::wstring WideFromUtf8(std::string_view text);

/// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string Utf8FromWide(std::wstring_view text);

/// The system's text for a Win32 error code (GetLastError()), in UTF-8, without its line end.
std::string SystemErrorText(unsigned long error);
